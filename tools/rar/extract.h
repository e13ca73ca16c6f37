// Unpacking an archive into a folder with full paths, overwriting existing files and refusing
// entries that would land outside the folder. Changes the process's working folder: one call
// per process.
#pragma once

#include <string>

// The exit codes of the archiver command line.
enum ExitCode {
    kSuccess = 0,
    kWarning = 1,     // some entries were refused and skipped
    kFatal = 2,       // the archive could not be read to its end
    kOpenError = 6,   // the archive could not be opened
    kUserError = 7,   // the command line is not the one accepted
    kCreateError = 9, // a folder or file could not be created
};

// Extracts every entry of archive below destination, creating the folder if needed. Problems
// are reported on the standard error; the result is the exit code.
ExitCode extractArchive(const std::string& archive, const std::string& destination);
