// The socket server sconn as a child process on a free port of 127.0.0.1 (or another address).
// Test thread.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

namespace remote_test {

class SconnProcess {
public:
    ~SconnProcess() { stop(); }

    // Starts the sconn program with its log in logFile and learns its port from the log; fails
    // the test when it does not listen (see test_support.h). The environment may name another
    // system root (VEVUVEVOD_ROOT), whose classes and their servers sconn then serves.
    [[nodiscard]] bool
    start(const QString& program, const QString& logFile,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
          const QString& bindAddress = QStringLiteral("127.0.0.1"));
    void stop();

    bool running() const { return process_ && process_->state() == QProcess::Running; }
    quint16 port() const { return port_; }

private:
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
};

} // namespace remote_test
