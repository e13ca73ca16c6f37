// Benchmark support: a temporary system root with the engine instance and the database
// Orsel_Person, the application server program and sconn running as real processes on
// loopback, and clients that connect through sconn. Main thread of the benchmark.
#pragma once

#include "bench_engine.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/instance.h"
#include "halvex_client.h"
#include "os/error.h"
#include "os/service_manager.h"
#include "os/system_root.h"
#include "remote/own_certificate.h"
#include "state/config.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace bench {

// Runs statements in Orsel_Person without a time limit, as the benchmark's own administration
// (which may checkpoint the log into the data file).
inline void execute(const QString& sql) {
    engine::Connection connection(connectionString(u"Orsel_Person"_qs));
    connection.setCommandTimeout(0);
    connection.setAdministrationAllowed(true);
    connection.execute(sql);
}

inline QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A figure of a process's memory in KiB from /proc: "VmRSS" (resident now) or "VmHWM" (the
// peak of the resident memory).
inline qint64 memoryKiB(qint64 pid, const QString& figure) {
    const QString status = fileText(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf(figure + u':');
    if (at < 0)
        throw os::Error(u"No "_qs + figure + u" for process "_qs + QString::number(pid));
    return status.mid(at + figure.size() + 1).trimmed().section(u' ', 0, 0).toLongLong();
}

// The processor time that a process has used so far, in its threads and in the kernel for them.
inline double cpuSeconds(qint64 pid) {
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QString stat = fileText(QStringLiteral("/proc/%1/stat").arg(pid));
    const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    if (fields.size() < 13)
        throw os::Error(u"No processor time for process "_qs + QString::number(pid));
    return (fields[11].toDouble() + fields[12].toDouble()) / ::sysconf(_SC_CLK_TCK);
}

// Starts the process's peak of resident memory (VmHWM) afresh from what it holds now.
inline void resetPeakMemory(qint64 pid) {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        throw os::Error(u"Cannot reset the memory peak of process "_qs + QString::number(pid));
}

class BenchServer {
public:
    // tls: the server also speaks TLS (SocketTls=on), with its own certificate.
    explicit BenchServer(bool tls = false) {
        qputenv("VEVUVEVOD_ROOT", QFile::encodeName(root_.path()));
        qputenv("HALVEX_PROGRAM_FOLDER", QFile::encodeName(root_.path()));
        qputenv("HALVEX_CONSOLE_LOG", "off");
        QDir().mkpath(QFileInfo(os::SystemRoot::installSettingsFile()).path());
        QFile settings(os::SystemRoot::installSettingsFile());
        if (!settings.open(QIODevice::WriteOnly))
            throw os::Error(u"Cannot write the install settings"_qs);
        settings.write("[Install]\nSocketMaxConnections=4096\nSocketMaxPerAddress=4096\n"
                       "SocketStartTimeout=20\n");
        if (tls)
            settings.write("SocketTls=on\n");
        settings.close();
        if (tls)
            remote::makeOwnCertificateIfMissing();
        engine::installInstance(engine::kDefaultInstance, kPassword);
        os::ServiceManager().start(engine::engineServiceName(engine::kDefaultInstance));
        engine::Connection master(connectionString(u"master"_qs));
        master.setAdministrationAllowed(true);
        master.execute(u"CREATE DATABASE Orsel_Person ON (FILENAME = '"_qs + dataFile() + u"')"_qs);
        Config(root_.path(), os::InstallSettings(), os::DataProtection())
            .write(Config::kConnStr, connectionString(u"Orsel_Person"_qs));
        if (QProcess::execute(QStringLiteral(SERVER_PROGRAM), {u"-regserver"_qs}) != 0)
            throw os::Error(u"The server program did not register"_qs);
        server_ = start(QStringLiteral(SERVER_PROGRAM), {}, u"server.log"_qs, u"ready"_qs);
        sconn_ = start(QStringLiteral(SCONN_PROGRAM),
                       {u"--bind"_qs, u"127.0.0.1"_qs, u"--port"_qs, u"0"_qs}, u"sconn.log"_qs,
                       u"listening on 127.0.0.1 port "_qs);
        const QString log = fileText(root_.filePath(u"sconn.log"_qs));
        const QString marker = u"listening on 127.0.0.1 port "_qs;
        port_ = log.mid(log.lastIndexOf(marker) + marker.size()).section(u'\n', 0, 0).toUShort();
    }
    ~BenchServer() {
        for (auto* p : {sconn_.get(), server_.get()}) {
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished();
        }
    }

    quint16 port() const { return port_; }
    // The database that the server's clients connected from now on are served from.
    void serveDatabase(const QString& connectionString) const {
        Config(root_.path(), os::InstallSettings(), os::DataProtection())
            .write(Config::kConnStr, connectionString);
    }
    // The data file of Orsel_Person.
    QString dataFile() const { return root_.filePath(u"Orsel_Person.mdf"_qs); }
    qint64 serverPid() const { return server_->processId(); }
    qint64 sconnPid() const { return sconn_->processId(); }
    // A client through sconn; over TLS with tls (a context of tlsClient()).
    std::unique_ptr<halvex::HalvexClient>
    open(const std::shared_ptr<remote::TlsContext>& tls = nullptr) const {
        auto client = std::make_unique<halvex::HalvexClient>();
        if (tls)
            client->useTls(tls);
        client->connectTo(u"127.0.0.1"_qs, port_);
        return client;
    }
    // A TLS context that trusts the server's own certificate; the clients that share one resume
    // its sessions.
    static std::shared_ptr<remote::TlsContext> tlsClient() {
        return remote::TlsContext::client({os::SystemRoot::tlsCertificateFile(), {}, {}});
    }

private:
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                    const QString& log, const QString& ready) {
        auto process = std::make_unique<QProcess>();
        process->setStandardErrorFile(root_.filePath(log));
        process->start(program, arguments);
        QDeadlineTimer deadline(20000);
        while (!fileText(root_.filePath(log)).contains(ready)) {
            if (deadline.hasExpired() || process->state() == QProcess::NotRunning)
                throw os::Error(program + u" did not start"_qs);
            QThread::msleep(10);
        }
        return process;
    }

    QTemporaryDir root_;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> sconn_;
    quint16 port_ = 0;
};

// Runs body and reports an os::Error on standard error with exit code 1.
template <typename Body> int guarded(Body&& body) {
    try {
        body();
        return 0;
    } catch (const os::Error& e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    }
}

} // namespace bench
