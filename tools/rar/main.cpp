// rar: unpacks an archive as the engine installation asks, with exactly this command line:
//
//     rar x -o+ -ibck -y ARCHIVE DEST/
//
// x extracts with full paths, -o+ overwrites existing files, -ibck works silently, -y answers
// every question with yes. Any archive that libarchive reads is accepted; entries that would land
// outside DEST are refused. Exit codes: see extract.h.
#include "extract.h"

#include <cstdio>
#include <string>

namespace {

bool isAcceptedCommandLine(int argc, char** argv) {
    if (argc != 7)
        return false;
    const std::string command = argv[1], overwrite = argv[2], background = argv[3], yes = argv[4],
                      archive = argv[5], destination = argv[6];
    // A destination is a folder only when it ends in a separator.
    return command == "x" && overwrite == "-o+" && background == "-ibck" && yes == "-y" &&
           !archive.empty() && archive.front() != '-' && !destination.empty() &&
           destination.front() != '-' && destination.back() == '/';
}

} // namespace

int main(int argc, char** argv) {
    if (!isAcceptedCommandLine(argc, argv)) {
        std::fputs("usage: rar x -o+ -ibck -y ARCHIVE DEST/\n", stderr);
        return kUserError;
    }
    return extractArchive(argv[5], argv[6]);
}
