// The command-line manners that every program of the system shares: "--help" (or "-h") prints
// the program's usage on standard output and "--version" its name and the system's version, both
// ending the program with exit code 0; a command line that the program refuses is one line on
// standard error and exit code 2. Without Qt, so that the archiver needs nothing more. Main
// thread, before the program starts anything else.
#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

namespace os {

// The exit code of a command line that the program refuses.
constexpr int kUsageExitCode = 2;

struct ProgramUsage {
    std::string_view name;  // as the version line and the messages name the program: "sconn"
    std::string_view usage; // what --help prints before the common options, ending in "\n"
};

// A command line that the program refuses; main answers it with refuseCommandLine().
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Answers --help or --version when an argument before "--" asks for one, and gives the exit code;
// nothing when none does.
std::optional<int> answerHelpOrVersion(const ProgramUsage& program, int argc,
                                       const char* const* argv);

// Writes "<name>: <problem>" as one line to standard error; gives kUsageExitCode.
int refuseCommandLine(const ProgramUsage& program, std::string_view problem);

} // namespace os
