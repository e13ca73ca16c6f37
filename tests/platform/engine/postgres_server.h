// A PostgreSQL server of the test's own: initdb into a temporary folder with password logins,
// the server on a free port of 127.0.0.1, run as the current user, or as "nobody" when that is
// root (PostgreSQL refuses to run as root). It can be stopped and started again on the same port.
// Stopped and removed when the object goes. Failures are reported as test failures
// (test_support.h).
#pragma once

#include "test_support.h"

#include <QCollator>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// Construction does all the setup: it picks the installed binaries and a port, prepares the
// folder, creates the database cluster and starts the server, and isValid() tells whether each of
// those steps worked. The server programs all go through run(), which chooses the user, supplies
// the password and turns a bad exit into a test failure. start() and stop() work on the same data
// folder and port, so data and connection strings outlast a restart. running_ carries the outcome
// of the last start or stop to the destructor, which must stop the server before the folder under
// it is removed.
class PostgresServer {
public:
    static inline const QString kLogin = QStringLiteral("vevuvevod");
    static inline const QString kPassword = QStringLiteral("Pa'ss?word");

    PostgresServer()
        : binaries_(newestBinaries())
        , port_(freePort()) {
        if (binaries_.isEmpty() || !folder_.isValid()) {
            test_support::fail(u"PostgreSQL is not installed or no folder for it can be made"_qs);
            return;
        }
        const QString passwordFile = folder_.filePath(u"password"_qs);
        // The && chain fixes the order and ends at the first failure, leaving valid_ false. The
        // folder changes hands first because a temporary folder is open to its owner only, and
        // initdb, when run as nobody, has to create the data folder in it and read the password
        // file.
        valid_ = giveToOwner(folder_.path()) && writeOwnedFile(passwordFile, kPassword.toUtf8()) &&
                 run(u"initdb"_qs, {u"-D"_qs, dataFolder(), u"-U"_qs, kLogin, u"--pwfile"_qs,
                                    passwordFile, u"-A"_qs, u"scram-sha-256"_qs, u"-E"_qs,
                                    u"UTF8"_qs, u"--locale=C"_qs, u"--no-sync"_qs}) &&
                 start();
    }
    ~PostgresServer() {
        // This body runs before folder_ is destroyed, so the server is down before its files are
        // deleted. A failed stop is still reported by run(); there is just nobody to return it to.
        if (running_)
            (void)stop();
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Tells about construction only: a later stop() or a failed restart does not change it.
    bool isValid() const { return valid_; }

    [[nodiscard]] bool start() {
        // -k puts the Unix socket into the temporary folder, since the default place may not be
        // writable for this user. fsync=off trades durability after a crash for speed, which costs
        // nothing with data that is thrown away.
        const QString options =
            QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off")
                .arg(port_)
                .arg(folder_.path());
        // -w returns only once the server is ready, so callers can connect at once. -l sends the
        // server's output to a file instead of the pipes that run() reads.
        running_ = run(u"pg_ctl"_qs, {u"start"_qs, u"-w"_qs, u"-D"_qs, dataFolder(), u"-l"_qs,
                                      folder_.filePath(u"server.log"_qs), u"-o"_qs, options});
        return running_;
    }
    [[nodiscard]] bool stop() {
        // The "fast" mode disconnects clients instead of waiting for them to leave. If pg_ctl
        // fails, running_ stays true and the destructor tries again.
        running_ = !run(u"pg_ctl"_qs,
                        {u"stop"_qs, u"-w"_qs, u"-D"_qs, dataFolder(), u"-m"_qs, u"fast"_qs});
        return !running_;
    }

    quint16 port() const { return port_; }
    // A port of 127.0.0.1 that nothing listens on.
    static quint16 unusedPort() { return freePort(); }

    QString connectionString(const QString& catalog, const QString& password = kPassword) const {
        // The password stands in double quotes with inner ones doubled, so a"b is written as
        // "a""b". The texts go in through one arg() call, which replaces them in a single pass: a
        // "%1" inside a password stays as it is.
        return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,%1;Initial Catalog=%2;"
                              "User ID=%3;Password=\"%4\"")
            .arg(port_)
            .arg(catalog, kLogin, QString(password).replace(u'"', u"\"\""_qs));
    }

    // Runs SQL with psql in a database of the server.
    [[nodiscard]] bool execute(const QString& database, const QString& sql) const {
        // -X ignores the user's psqlrc, and ON_ERROR_STOP makes a failing statement show in the
        // exit code, the only thing run() judges by. The password comes from the environment, so
        // psql does not prompt.
        return run(u"psql"_qs, {u"-X"_qs, u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, u"-h"_qs,
                                u"127.0.0.1"_qs, u"-p"_qs, QString::number(port_), u"-U"_qs, kLogin,
                                u"-d"_qs, database, u"-c"_qs, sql});
    }

private:
    static QString newestBinaries() {
        QDir versions(u"/usr/lib/postgresql"_qs);
        QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Numeric mode puts 9 before 10, where plain text order would put it after and make 9 look
        // like the newest.
        QCollator numeric;
        numeric.setNumericMode(true);
        std::sort(names.begin(), names.end(), numeric);
        for (auto it = names.crbegin(); it != names.crend(); ++it) {
            const QString bin = versions.filePath(*it + u"/bin"_qs);
            // A version folder without initdb, such as one holding client programs only, is passed
            // over for the next older one. With none left the result is empty, which the
            // constructor reports.
            if (QFile::exists(bin + u"/initdb"_qs))
                return bin;
        }
        return {};
    }

    static quint16 freePort() {
        // Binding to port 0 (address is zeroed) lets the kernel choose a free port, and
        // getsockname() reads back which one. The socket is closed again so that the caller can
        // use the port.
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

    // Has work to do only for root: otherwise the files already belong to the user that runs the
    // server.
    [[nodiscard]] static bool giveToOwner(const QString& path) {
        if (!asNobody())
            return true;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody ||
            ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return test_support::fail(u"Cannot hand "_qs + path + u" to the user nobody"_qs);
        return true;
    }

    [[nodiscard]] static bool writeOwnedFile(const QString& path, const QByteArray& content) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return test_support::fail(u"Cannot write "_qs + path);
        file.close();
        return giveToOwner(path);
    }

    QString dataFolder() const { return folder_.filePath(u"data"_qs); }

    [[nodiscard]] bool run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        // The temporary folder is one that nobody may enter, which need not hold for the folder
        // the test was started in.
        process.setWorkingDirectory(folder_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PGPASSWORD"_qs, kPassword);
        process.setProcessEnvironment(environment);
        const QString path = binaries_ + u'/' + program;
        // runuser keeps the environment, PGPASSWORD included. The "--" ends its own options, so
        // that those in arguments reach the program.
        if (asNobody())
            process.start(u"runuser"_qs,
                          QStringList{u"-u"_qs, u"nobody"_qs, u"--"_qs, path} + arguments);
        else
            process.start(path, arguments);
        // -1 lifts the usual 30 second limit, which initdb can exceed on a slow machine. A program
        // that could not be started also ends up here, as waitForFinished() then returns false.
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return test_support::fail(program + u" failed: "_qs +
                                      QString::fromLocal8Bit(process.readAllStandardError()));
        return true;
    }

    QTemporaryDir folder_;
    QString binaries_;
    quint16 port_ = 0;
    bool running_ = false;
    bool valid_ = false;
};
