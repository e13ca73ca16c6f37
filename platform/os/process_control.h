// The machine's processes as /proc shows them: listing them with their image names, ending one,
// and starting a program detached. Any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace os {

struct ProcessEntry {
    pid_t pid = 0;
    // The file name of the process's executable (/proc/PID/exe); where that link cannot be read
    // (another user's process, a kernel thread), the kernel's short name from /proc/PID/comm.
    QString imageName;
    // The full path of the process's executable; empty where the link cannot be read.
    QString executablePath;
};

// A snapshot of the running processes in /proc order, the calling process included. Processes
// that have ended but are not yet reaped (zombies) are not running and are left out; a process
// that ends during the walk is left out or seen as it was.
QList<ProcessEntry> runningProcesses();

// Ends the process with SIGKILL. False when the system refuses (no right, no such process).
bool endProcess(pid_t pid);
// Asks the process to end with SIGTERM. False as endProcess.
bool askProcessToEnd(pid_t pid);

// Starts the program file at programPath (a full path) with arguments and does not wait for it.
// The path is handed to the system as the program to run: no shell, no splitting at blanks, no
// search along PATH. False when the program could not be started.
bool startDetached(const QString& programPath, const QStringList& arguments = {});

// Starts the program that takes this process's place, as startDetached does, with the switches
// of this process that choose how it runs (frontEndSwitches) after the arguments. Where a service
// manager supervises this process, the new process becomes the service's main process, so that
// the service does not end with this one.
bool startReplacement(const QString& programPath, const QStringList& arguments = {});

// Starts the program file open for reading at imageFd as startReplacement does, but runs the
// bytes behind that descriptor, whatever the name programPath (given to the program as its own)
// holds meanwhile, with the same switches after the arguments. The new program inherits the
// descriptor, through which a script reads itself. False when the program could not be started; no
// file may be open for writing to it.
bool startReplacementImage(int imageFd, const QString& programPath,
                           const QStringList& arguments = {});

// What startReplacement and startReplacementImage share: launch starts the new program with the
// arguments it is given (the caller's, then frontEndSwitches) and returns its process id, or
// nullopt when it did not start; the started process is then handed the service.
using ReplacementLauncher = std::function<std::optional<pid_t>(const QStringList& arguments)>;
bool startReplacementWith(const ReplacementLauncher& launch, const QStringList& arguments);

// The switches of this process's command line that choose its front end (--service, --headless,
// in any of their spellings: -service, /HEADLESS), as they were given.
QStringList frontEndSwitches();

} // namespace os
