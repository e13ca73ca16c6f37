// A PostgreSQL server of the program's own, for the tests that run on PostgreSQL and for the
// benchmarks that compare with it: initdb into a temporary folder, the server on a free port of
// 127.0.0.1 (its socket in that folder), run as the current user, or as "nobody" when that is
// root (PostgreSQL refuses to run as root). Clients log in over TCP as a login with CREATEDB and
// CREATEROLE (not a superuser) and a password, checked with scram-sha-256, as the application
// server logs in.
//
// The server is a child process of the program, stopped and its folder removed when the object
// goes. Should the program be killed instead, the server gets SIGQUIT from the kernel as its
// parent dies (PR_SET_PDEATHSIG), and the next start of any LocalPostgres removes the folders
// that programs no longer alive left behind. Test or main thread.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace test_support {

class LocalPostgres {
public:
    struct Options {
        QString login = QStringLiteral("vevuvevod");
        QString password = QStringLiteral("Local-Postgres-1");
        // Every commit flushed to disk, as PostgreSQL ships; off for tests, where speed counts
        // and a crash of the machine loses nothing of value.
        bool flushCommits = true;
        // The server's max_connections; 0 keeps PostgreSQL's default (100).
        int maxConnections = 0;
        // Whether the login may create roles, as the application server's login needs for the
        // roles of its client sessions.
        bool createRoles = true;
    };

    // The folder of the newest installed PostgreSQL's programs; empty when there is none.
    static QString installedBinaries();

    // Starts a new server with the login. Throws os::Error, saying so, when PostgreSQL is not
    // installed or the server does not start.
    explicit LocalPostgres(const Options& options);
    ~LocalPostgres();
    LocalPostgres(const LocalPostgres&) = delete;
    LocalPostgres& operator=(const LocalPostgres&) = delete;

    quint16 port() const { return port_; }
    QString login() const { return options_.login; }
    QString password() const { return options_.password; }

    // Stops the server (a fast shutdown: sessions are ended) and starts it again on the same
    // port and data. Throws os::Error when it does not start.
    void stop();
    void start();
    bool running() const { return server_ && server_->state() == QProcess::Running; }
    // A port of 127.0.0.1 that nothing listens on when asked.
    static quint16 unusedPort();

    // libpq's connection string for the login over TCP on loopback.
    QByteArray connectionInfo(const QString& database) const;
    // The application server's connection string for the login (with another password, e.g. a
    // wrong one, when given), the password quoted.
    QString engineConnectionString(const QString& database,
                                   const std::optional<QString>& password = {}) const;

    // Runs one of PostgreSQL's client programs as the login against database; its standard
    // output. Throws os::Error when it fails.
    QByteArray runClient(const QString& program, QStringList arguments,
                         const QString& database) const;
    // Runs SQL with psql as the login, stopping at the first error.
    void execute(const QString& sql, const QString& database) const;

    // A file in the server's folder, e.g. a script for pgbench.
    QString writeFile(const QString& name, const QByteArray& text) const;

private:
    QString dataFolder() const { return folder_.filePath(QStringLiteral("data")); }
    QString program(const QString& name) const { return binaries_ + u'/' + name; }
    void initialise() const;
    void createLogin() const;
    QByteArray run(QProcess& process, const QString& program, const QStringList& arguments,
                   const QByteArray& input = {}) const;
    void waitUntilReady() const;

    Options options_;
    QString binaries_;
    QTemporaryDir folder_;
    quint16 port_ = 0;
    std::unique_ptr<QProcess> server_;
};

} // namespace test_support
