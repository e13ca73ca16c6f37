// rar: unpacks an archive as the engine installation asks, with exactly this command line:
//
//     rar x -o+ -ibck -y ARCHIVE DEST/
//
// x extracts with full paths, -o+ overwrites existing files, -ibck works silently, -y answers
// every question with yes. Any archive that libarchive reads is accepted; entries that would land
// outside DEST are refused. Exit codes: see extract.h.
#include "extract.h"
#include "os/program_manners.h"

#include <cstdio>
#include <string>

namespace {

constexpr os::ProgramUsage kUsage{"rar", R"(Usage: rar x -o+ -ibck -y ARCHIVE DEST/
Unpacks ARCHIVE (any format that libarchive reads) into the folder DEST/ with full paths,
overwriting existing files; entries that would land outside DEST/ are refused. No other command
line is accepted. Exit code: 0 done, 1 entries refused, 2 archive damaged, 6 archive not opened,
7 command line refused, 9 a file not created.
)"};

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
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    // The archiver's own exit code for a refused command line, as its callers know it.
    if (!isAcceptedCommandLine(argc, argv)) {
        std::fputs("usage: rar x -o+ -ibck -y ARCHIVE DEST/\n", stderr);
        return kUserError;
    }
    return extractArchive(argv[5], argv[6]);
}
