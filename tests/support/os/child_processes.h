// Programs that tests start as child processes, and processes seen through /proc. Test thread.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>

namespace test_support {

// Starts program with its standard error appended to logFile and waits until that file holds
// ready. Fails the test and answers null when the program does not start, ends first, or is
// not ready within 20 s (see test_support.h).
[[nodiscard]] std::unique_ptr<QProcess>
startLogged(const QString& program, const QStringList& arguments, const QString& logFile,
            const QString& ready,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// What a program that ran to its end gave.
struct Finished {
    int exitCode = -1; // -1 when it did not end normally within its time
    QByteArray out;
    QByteArray err;
};

// Runs program with its standard input closed and waits up to timeoutMs for its end.
Finished runToEnd(const QString& program, const QStringList& arguments, int timeoutMs = 60000);

// Ends process (asked first, killed after 10 s) and forgets it; null is left alone.
void stop(std::unique_ptr<QProcess>& process);

// The process is running (a zombie has ended).
bool processAlive(qint64 pid);

} // namespace test_support
