/*
 * Scans argv for the common options and writes the answer or the refusal as plain text. Neither
 * function ends the process: each hands an exit code back, and an empty result from the scan means
 * that the caller goes on.
 */
#include "os/program_manners.h"

#include "os/program_version.h"

#include <cstdio>
#include <string>

namespace os {

namespace {

// A string_view need not end in a NUL, so the length goes to fwrite instead of relying on a
// terminator.
void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

std::optional<int> answerHelpOrVersion(const ProgramUsage& program, int argc,
                                       const char* const* argv) {
    // Begins after the program's own name. The first match wins: "--version --help" prints only
    // the version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h") {
            write(stdout, program.usage);
            write(stdout, "  -h, --help            print this help and end\n"
                          "  --version             print the version and end\n");
            return 0;
        }
        if (argument == "--version") {
            write(stdout, std::string(program.name) + ' ' + kProgramVersion + '\n');
            return 0;
        }
    }
    return std::nullopt;
}

int refuseCommandLine(const ProgramUsage& program, std::string_view problem) {
    write(stderr, std::string(program.name) + ": " + std::string(problem) + '\n');
    return kUsageExitCode;
}

} // namespace os
