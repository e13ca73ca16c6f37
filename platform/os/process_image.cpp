// Starting a program from an open descriptor (fexecve), detached as QProcess::startDetached
// detaches: a child starts a new session and forks the program, so that nobody waits for it.
#include "os/process_control.h"
#include "os/unique_fd.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace os {

namespace {

// What the children report through their pipe: the program's process id, or why it did not run.
struct Report {
    enum Kind : int { Started, Failed } kind;
    int value;
};

void sendReport(int fd, Report::Kind kind, int value) {
    const Report report{kind, value};
    // One write of a few bytes on a pipe is whole; nothing else can be done about a failure here.
    [[maybe_unused]] const ssize_t written = ::write(fd, &report, sizeof report);
}

// Runs in the child of a fork: only calls that are safe there.
[[noreturn]] void runDetached(int imageFd, int reportFd, char* const* argv) {
    ::setsid();
    const pid_t program = ::fork();
    if (program < 0) {
        sendReport(reportFd, Report::Failed, errno);
        ::_exit(1);
    }
    if (program > 0) {
        sendReport(reportFd, Report::Started, program);
        ::_exit(0);
    }
    ::fcntl(imageFd, F_SETFD, 0);
    ::fexecve(imageFd, argv, environ);
    sendReport(reportFd, Report::Failed, errno);
    ::_exit(127);
}

// The program's process id once it runs; nothing when it could not be started.
std::optional<pid_t> launchImage(int imageFd, const QString& programPath,
                                 const QStringList& arguments) {
    std::vector<QByteArray> texts{QFile::encodeName(programPath)};
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix::UniqueFd reading(pipeEnds[0]);
    posix::UniqueFd writing(pipeEnds[1]);
    const pid_t child = ::fork();
    if (child == 0)
        runDetached(imageFd, writing.get(), argv.data());
    writing.reset();
    if (child < 0)
        return std::nullopt;
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe ends once the program runs (its end closes on exec) or has failed to.
    std::optional<pid_t> started;
    bool failed = false;
    Report report{};
    ssize_t got = 0;
    while ((got = ::read(reading.get(), &report, sizeof report)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof report))
            return std::nullopt;
        if (report.kind == Report::Started)
            started = pid_t(report.value);
        else
            failed = true;
    }
    return failed ? std::nullopt : started;
}

} // namespace

bool startReplacementImage(int imageFd, const QString& programPath, const QStringList& arguments) {
    return startReplacementWith(
        [imageFd, &programPath](const QStringList& all) {
            return launchImage(imageFd, programPath, all);
        },
        arguments);
}

} // namespace os
