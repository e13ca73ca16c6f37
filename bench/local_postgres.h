// A PostgreSQL of the benchmark's own for the references that divide by PostgreSQL: initdb into a
// temporary folder, the server on a free port of 127.0.0.1 (its socket in that folder), run as
// the current user, or as "nobody" when that is root (PostgreSQL refuses to run as root), with
// the default settings (every commit flushed). Stopped and removed when the object goes.
#pragma once

#include "os/error.h"

#include <QCollator>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

class LocalPostgres {
public:
    // The newest installed PostgreSQL, started with an empty database "bench"; null (said on
    // standard output) when there is none.
    static std::unique_ptr<LocalPostgres> startIfInstalled() {
        const QString binaries = newestBinaries();
        if (binaries.isEmpty()) {
            std::printf("  PostgreSQL is not installed: its references are left out\n");
            return nullptr;
        }
        std::unique_ptr<LocalPostgres> started(new LocalPostgres(binaries));
        started->runClient(u"createdb"_qs, {});
        return started;
    }

    ~LocalPostgres() {
        QProcess stop;
        stop.setWorkingDirectory(folder_.path());
        runAsOwner(stop, u"pg_ctl"_qs, {u"stop"_qs, u"-D"_qs, dataFolder(), u"-m"_qs, u"fast"_qs});
        stop.waitForFinished(60000);
    }

    // For libpq: a TCP connection on loopback, as the application server's clients have.
    QByteArray connectionInfo() const {
        return QStringLiteral("host=127.0.0.1 port=%1 user=bench dbname=bench").arg(port_).toUtf8();
    }

    // The engine's connection string for the bench database (its logins need no password).
    QString engineConnectionString() const {
        return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,%1;Initial Catalog=bench;"
                              "User ID=bench;Password=unused")
            .arg(port_);
    }

    // Runs one of PostgreSQL's client programs against the bench database; its standard output.
    QByteArray runClient(const QString& program, QStringList arguments) const {
        arguments << u"-h"_qs << u"127.0.0.1"_qs << u"-p"_qs << QString::number(port_) << u"-U"_qs
                  << u"bench"_qs << u"bench"_qs;
        return run(program, arguments);
    }

    void execute(const QString& sql) const {
        runClient(u"psql"_qs, {u"-X"_qs, u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, u"-c"_qs, sql});
    }

    // A file in the folder that PostgreSQL's programs can read (scripts for pgbench).
    QString writeFile(const QString& name, const QByteArray& text) const {
        const QString path = folder_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            throw os::Error(u"Cannot write "_qs + path);
        file.close();
        giveToOwner(path);
        return path;
    }

private:
    explicit LocalPostgres(const QString& binaries)
        : binaries_(binaries)
        , port_(freePort()) {
        if (!folder_.isValid())
            throw os::Error(u"Cannot make a folder for PostgreSQL"_qs);
        giveToOwner(folder_.path());
        run(u"initdb"_qs, {u"-D"_qs, dataFolder(), u"-U"_qs, u"bench"_qs, u"-A"_qs, u"trust"_qs,
                           u"-E"_qs, u"UTF8"_qs, u"--no-sync"_qs});
        const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2")
                                    .arg(port_)
                                    .arg(folder_.path());
        run(u"pg_ctl"_qs, {u"start"_qs, u"-w"_qs, u"-D"_qs, dataFolder(), u"-l"_qs,
                           folder_.filePath(u"server.log"_qs), u"-o"_qs, options});
    }

    static QString newestBinaries() {
        QDir versions(u"/usr/lib/postgresql"_qs);
        QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCollator numeric;
        numeric.setNumericMode(true);
        std::sort(names.begin(), names.end(), numeric);
        for (auto it = names.crbegin(); it != names.crend(); ++it) {
            const QString bin = versions.filePath(*it + u"/bin"_qs);
            if (QFile::exists(bin + u"/initdb"_qs) && QFile::exists(bin + u"/pgbench"_qs))
                return bin;
        }
        return {};
    }

    static quint16 freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    static bool asNobody() { return ::geteuid() == 0; }

    static void giveToOwner(const QString& path) {
        if (!asNobody())
            return;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody ||
            ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw os::Error(u"Cannot hand "_qs + path + u" to the user nobody"_qs);
    }

    QString dataFolder() const { return folder_.filePath(u"data"_qs); }

    void runAsOwner(QProcess& process, const QString& program, const QStringList& arguments) const {
        const QString path = binaries_ + u'/' + program;
        if (asNobody())
            process.start(u"runuser"_qs,
                          QStringList{u"-u"_qs, u"nobody"_qs, u"--"_qs, path} + arguments);
        else
            process.start(path, arguments);
    }

    QByteArray run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        process.setWorkingDirectory(folder_.path());
        runAsOwner(process, program, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            throw os::Error(program + u" failed: "_qs +
                            QString::fromLocal8Bit(process.readAllStandardError()));
        return process.readAllStandardOutput();
    }

    QTemporaryDir folder_;
    QString binaries_;
    quint16 port_ = 0;
};

} // namespace bench
