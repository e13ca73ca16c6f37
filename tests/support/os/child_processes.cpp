/*
 * Starts child programs for tests and watches them to their end. runToEnd() covers short programs
 * whose output matters; startLogged() and stop() bracket a long-running one, whose log tells when
 * it is ready.
 */
#include "child_processes.h"

#include "file_helpers.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace test_support {

namespace {

constexpr int kReadyTimeoutMs = 20000;

} // namespace

Finished runToEnd(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    // A program that reads its standard input meets the end at once instead of waiting until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

std::unique_ptr<QProcess> startLogged(const QString& program, const QStringList& arguments,
                                      const QString& logFile, const QString& ready,
                                      const QProcessEnvironment& environment) {
    auto process = std::make_unique<QProcess>();
    process->setStandardErrorFile(logFile, QIODevice::Append);
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    if (!process->waitForStarted()) {
        fail(program + u" did not start: "_qs + process->errorString());
        return nullptr;
    }
    const QDeadlineTimer deadline(kReadyTimeoutMs);
    // The log is appended to, so ready must not stand in it from an earlier run, or the wait ends
    // at once.
    while (!fileText(logFile).contains(ready)) {
        if (process->state() != QProcess::Running || deadline.hasExpired()) {
            fail(program + u" was not ready; its log: "_qs + fileText(logFile));
            stop(process);
            return nullptr;
        }
        // Runs the event loop, which lets QProcess notice that the program ended and update
        // state().
        QTest::qWait(10);
    }
    return process;
}

void stop(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(10000))
        process->kill();
    process->waitForFinished();
    process.reset();
}

bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself hold spaces or ')', so the last ')' counts. In "42 (a b)
    // Z 1" it is at 7 and the state at 9: Z, a zombie.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

} // namespace test_support
