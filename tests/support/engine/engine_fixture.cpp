/*
 * Gives a test an engine to run against and picks between two by an environment variable that
 * onPostgres() reads. The embedded engine is installed afresh below each fixture's own system
 * root, while one PostgreSQL server is shared by the whole program and only emptied for each
 * fixture. The static methods go through postgres() or the service manager, so they act on the
 * engine itself and need no fixture object. The embedded branch still relies on the system root
 * that a living fixture has set.
 */
#include "engine_fixture.h"

#include "engine/command.h"
#include "engine/connection.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "local_postgres.h"
#include "os/error.h"
#include "os/service_manager.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <memory>

namespace {

using test_support::LocalPostgres;

// The test program's PostgreSQL, started on first use; stopped and removed as the application
// ends, while QProcess still works.
std::unique_ptr<LocalPostgres>& postgresHolder() {
    // Kept apart from postgres() so that the routine at the application's end can empty the holder
    // without starting a server just to stop it.
    static std::unique_ptr<LocalPostgres> server;
    return server;
}

LocalPostgres& postgres() {
    std::unique_ptr<LocalPostgres>& server = postgresHolder();
    // When the constructor throws, the holder stays null and no routine is registered, so the next
    // call tries again.
    if (!server) {
        server = std::make_unique<LocalPostgres>(LocalPostgres::Options{
            QStringLiteral("sa"), EngineFixture::kPassword, /*flushCommits=*/false});
        qAddPostRoutine([] { postgresHolder().reset(); });
    }
    return *server;
}

// Drops the databases of the test program's PostgreSQL, ending the sessions that use them.
void dropPostgresDatabases() {
    // -A and -t leave bare names, one a line, without header or row count. The database postgres
    // is left out because these very commands are connected to it.
    const QString names = QString::fromUtf8(postgres().runClient(
        QStringLiteral("psql"),
        {u"-X"_qs, u"-A"_qs, u"-t"_qs, u"-c"_qs,
         u"SELECT datname FROM pg_database WHERE NOT datistemplate AND datname <> 'postgres'"_qs},
        QStringLiteral("postgres")));
    // Each name is copied because replace() changes it in place: a"b becomes "a""b" in the
    // statement.
    for (QString name : names.split(u'\n', Qt::SkipEmptyParts))
        postgres().execute(u"DROP DATABASE \""_qs + name.replace(u'"', u"\"\""_qs) +
                               u"\" WITH (FORCE)"_qs,
                           QStringLiteral("postgres"));
}

} // namespace

EngineFixture::EngineFixture() {
    // TestSystemRoot has already reported this failure. Here, as at the other early returns,
    // valid_ stays false.
    if (!root_.isValid())
        return;
    if (!QDir().mkpath(drivePath(QStringLiteral("data")))) {
        test_support::fail(u"Cannot make the folder "_qs + drivePath(QStringLiteral("data")));
        return;
    }
    try {
        // The server outlives the fixture, so dropping what earlier tests left takes the place of
        // a new installation.
        if (onPostgres()) {
            dropAllDatabases();
        } else {
            engine::installInstance(engine::kDefaultInstance, kPassword);
            startService();
        }
    } catch (const os::Error& error) {
        test_support::fail(u"Cannot make the engine for the test: "_qs + error.message());
        return;
    }
    valid_ = true;
}

bool EngineFixture::onPostgres() {
    // An unset variable reads as an empty string, which differs from "postgresql" and so selects
    // the embedded engine.
    return qEnvironmentVariable("VEVUVEVOD_TEST_ENGINE")
               .compare(u"postgresql", Qt::CaseInsensitive) == 0;
}

QString EngineFixture::connectionString(const QString& catalog, const QString& password) {
    // Asking for the string is enough to start the server, since the port is known only once
    // postgres() has made it.
    if (onPostgres())
        return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,%1;Initial Catalog=%2;"
                              "User ID=%3;Password=%4")
            .arg(QString::number(postgres().port()), catalog, postgres().login(), password);
    return QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;"
                          "User ID=sa;Initial Catalog=%2;Data Source=127.0.0.1\\QUILLANPERSON")
        .arg(password, catalog);
}

QString EngineFixture::service() {
    return engine::engineServiceName(engine::kDefaultInstance);
}

void EngineFixture::startService() {
    if (onPostgres())
        postgres().start();
    else
        os::ServiceManager().start(service());
}

// On PostgreSQL only the server process ends. Its folder, port and login remain, so startService()
// brings back the same databases and earlier connection strings still fit.
void EngineFixture::stopService() {
    if (onPostgres())
        postgres().stop();
    else
        os::ServiceManager().stop(service());
}

void EngineFixture::execute(const QString& catalog, const QString& sql,
                            const QVariantList& parameters, int commandTimeoutSeconds) {
    engine::Connection connection(connectionString(catalog));
    connection.setAdministrationAllowed(true);
    engine::Command command(connection);
    command.setCommandTimeout(commandTimeoutSeconds);
    command.setCommandText(sql);
    command.setParameters(parameters);
    command.execute();
}

void EngineFixture::dropAllDatabases() {
    if (onPostgres()) {
        // Does nothing when the server runs; needed after a test that called stopService().
        postgres().start();
        dropPostgresDatabases();
        return;
    }
    if (os::ServiceManager().stateWord(service()) != u"running")
        startService();
    engine::Connection master(connectionString(QStringLiteral("master")));
    master.setAdministrationAllowed(true);
    engine::Query names(master);
    names.setSql(QStringLiteral("SELECT name FROM databases"));
    // The names are read to the end before the first drop, so the list is not read while the drops
    // change it.
    QStringList databases;
    for (names.open(); !names.eof(); names.next())
        databases << names.value(0).toString();
    for (const QString& name : databases)
        master.execute(u"DROP DATABASE ["_qs + name + u"]"_qs);
}
