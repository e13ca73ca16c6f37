// Which archive entries may be written below the destination folder: nothing that an absolute
// path, a ".." or a symbolic link would take outside it. Any thread.
#pragma once

#include <string>

// A relative path without ".." components: it names a place inside the destination folder.
bool isInsidePath(const std::string& path);

// A symbolic link at entryPath (an inside path) whose target stays inside the destination
// folder. The target must be relative, and its ".." components must all come first and climb no
// higher than the folder: with links only ever pointing inside and parents that are real
// folders, no chain of links can lead out.
bool isInsideLinkTarget(const std::string& entryPath, const std::string& target);
