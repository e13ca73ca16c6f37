/*
 * Judges archive paths purely as text, without looking at the disk: both checks split a path at
 * its slashes and go through the components that remain.
 */
#include "entry_check.h"

#include <string_view>
#include <vector>

namespace {

// The path's components without the empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // "a//./b" yields a and b.
        if (!part.empty() && part != ".")
            parts.push_back(part);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return parts;
}

} // namespace

bool isInsidePath(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return false;
    for (const std::string_view part : components(path)) {
        if (part == "..")
            return false;
    }
    return true;
}

bool isInsideLinkTarget(const std::string& entryPath, const std::string& target) {
    if (target.empty() || target.front() == '/')
        return false;
    // The link resolves from the folder that holds it.
    long depth = long(components(entryPath).size()) - 1;
    bool descending = false;
    for (const std::string_view part : components(target)) {
        if (part != "..") {
            descending = true;
            continue;
        }
        // For a link at a/b/c depth starts at 2: "../../x" passes, "../../../x" brings it to -1
        // and is refused, and "x/../y" is refused because ".." follows a name.
        if (descending || --depth < 0)
            return false;
    }
    return true;
}
