// Test support for the transport tests: a temporary system root, the real sconn and echo server
// processes, and a raw connection for sending bytes that no well-behaved client would send.
// Test thread.
#pragma once

#include "os/system_root.h"
#include "remote/protocol_error.h"
#include "remote/sockets.h"
#include "wire_bytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/socket.h>

namespace remote_test {

// A temporary system root for this process and the programs it starts.
class TestRoot {
public:
    TestRoot() {
        QVERIFY(dir_.isValid());
        qputenv("VEVUVEVOD_ROOT", dir_.path().toLocal8Bit());
    }
    ~TestRoot() { qunsetenv("VEVUVEVOD_ROOT"); }
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    void writeInstallSettings(const QByteArray& lines) const {
        const QString file = os::SystemRoot::installSettingsFile();
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Install]\n" + lines);
    }

private:
    QTemporaryDir dir_;
};

// The whole of a file that a process writes its standard error to.
inline QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Starts program with its standard error going to logFile; waits until that holds `ready`.
inline std::unique_ptr<QProcess> startLogged(const QString& program, const QStringList& arguments,
                                             const QString& logFile, const QString& ready) {
    auto process = std::make_unique<QProcess>();
    process->setStandardErrorFile(logFile, QIODevice::Append);
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    if (!process->waitForStarted())
        return nullptr;
    QDeadlineTimer deadline(20000);
    while (!fileText(logFile).contains(ready) && process->state() == QProcess::Running &&
           !deadline.hasExpired())
        QTest::qWait(10);
    return process;
}

inline void stop(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(10000))
        process->kill();
    process->waitForFinished();
    process.reset();
}

// sconn on 127.0.0.1 and a free port, its log in logFile.
struct Sconn {
    std::unique_ptr<QProcess> process;
    quint16 port = 0;

    void start(const QString& logFile) {
        process = startLogged(QStringLiteral(SCONN_PROGRAM),
                              {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--port"), QStringLiteral("0")},
                              logFile, QStringLiteral("listening on 127.0.0.1 port "));
        QVERIFY(process && process->state() == QProcess::Running);
        const QString log = fileText(logFile);
        const QString marker = QStringLiteral("listening on 127.0.0.1 port ");
        port = log.mid(log.lastIndexOf(marker) + marker.size())
                   .section(QLatin1Char('\n'), 0, 0)
                   .toUShort();
        QVERIFY(port != 0);
    }
    ~Sconn() { stop(process); }
};

// A process is running (a zombie has ended).
inline bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

// What became of a connection after bytes were sent.
struct Outcome {
    bool closed = false;     // closed without (further) answer
    bool error = false;      // an error answer came
    remote::Failure failure; // its content
    bool result = false;     // a result came
};

// A TCP connection that sends raw bytes and reads what comes back.
class RawConnection {
public:
    explicit RawConnection(quint16 port)
        : fd_(remote::sockets::connectTcp(QStringLiteral("127.0.0.1"), port, 5000)) {
        remote::ProtocolLimits limits;
        limits.readTimeoutMs = 20000;
        limits.idleTimeoutMs = 20000;
        channel_ = std::make_unique<remote::FrameChannel>(fd_.get(), limits);
    }
    void send(const QByteArray& bytes) {
        QCOMPARE(
            ::send(fd_.get(), bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL),
            ssize_t(bytes.size()));
    }
    void endSending() { ::shutdown(fd_.get(), SHUT_WR); }
    // The next answer, or closed. A connection that neither answers nor closes within 20 s
    // counts as neither.
    Outcome next() {
        Outcome outcome;
        try {
            QByteArrayView payload;
            if (!channel_->readFrame(payload)) {
                outcome.closed = true;
                return outcome;
            }
            const remote::AnswerView answer = remote::decodeAnswer(payload, channel_->limits());
            outcome.error = answer.type == remote::MessageType::Error;
            outcome.result = answer.type == remote::MessageType::Result;
            outcome.failure = answer.failure;
        } catch (const remote::ConnectionError& error) {
            // Reset by the peer counts as closed; a timeout does not.
            outcome.closed = !error.message().contains(QLatin1String("timed out"));
        }
        return outcome;
    }

private:
    os::posix::UniqueFd fd_;
    std::unique_ptr<remote::FrameChannel> channel_;
};

} // namespace remote_test
