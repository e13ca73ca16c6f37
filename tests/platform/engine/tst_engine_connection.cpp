// Opening connections to the engine: connection strings, logins, instances, the service, on demand.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "engine_fixture.h"
#include "os/service_manager.h"

#include <QTest>
#include <memory>
#include <sqlite3.h>

using engine::Command;
using engine::Connection;
using engine::EngineError;
using engine::ErrorCode;
using engine::Query;

// Checks when an engine connection opens, is refused or is lost. The tests share one fixture, and
// initTestCase creates Orsel_Person in it through an administrative connection to master, so the
// other tests find that database ready. Each test builds its own Connection from a string the
// fixture supplies, and failures come back as EngineError with a code. Some tests stop the
// service, so init starts it again before the next one runs. Several reuse the same Connection
// after a failure, because a refused or broken connection must still be able to open later.
class TestEngineConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void defaultStringsOpen_data();
    void defaultStringsOpen();
    void refusedConnections_data();
    void refusedConnections();
    void closedConnectionOpensOnDemand();
    void stoppedServiceRefusesConnections();
    void stoppingServiceBreaksOpenConnections();
    void restartedServiceStillEndsEarlierConnections();
    void connectionStringCannotChangeWhileOpen();
    void openingGivesUpAtItsTimeout();

private:
    static ErrorCode failureOf(Connection& connection);

    // Created once in initTestCase and kept for the whole run, so databases and service state
    // carry over from one test to the next.
    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineConnection::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
    Connection master(EngineFixture::connectionString(QStringLiteral("master")));
    // CREATE DATABASE is refused with PermissionDenied unless the connection has this permission.
    // The connection is not opened here; executing the command opens it.
    master.setAdministrationAllowed(true);
    Command create(master);
    create.setCommandText(QStringLiteral("CREATE DATABASE Orsel_Person"));
    create.execute();
}

void TestEngineConnection::init() {
    // stoppingServiceBreaksOpenConnections ends with the service stopped, and a test that fails
    // halfway may leave it so too. Without this start, the next test would fail with
    // ServiceStopped.
    if (os::ServiceManager().stateWord(EngineFixture::service()) != u"running")
        fixture_->startService();
}

// Opens the connection and turns the thrown EngineError into its code. A successful open returns
// StatementFailed, which no caller expects, so a comparison with a connect code then fails as it
// should.
ErrorCode TestEngineConnection::failureOf(Connection& connection) {
    try {
        connection.open();
    } catch (const EngineError& e) {
        return e.code();
    }
    return ErrorCode::StatementFailed; // opened: no failure code of a connect
}

void TestEngineConnection::defaultStringsOpen_data() {
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("opened");
    QTest::newRow("database") << "Orsel_Person" << "Orsel_Person";
    QTest::newRow("master") << "master" << "master";
    // The catalog is matched without regard to case, but databaseName() must report the spelling
    // used at creation: ORSEL_PERSON opens Orsel_Person.
    QTest::newRow("database in other case") << "ORSEL_PERSON" << "Orsel_Person";
    QTest::newRow("none: the login's default database") << "" << "master";
}

void TestEngineConnection::defaultStringsOpen() {
    QFETCH(QString, catalog);
    QFETCH(QString, opened);
    Connection connection(EngineFixture::connectionString(catalog));
    connection.open();
    QVERIFY(connection.isOpen());
    QCOMPARE(connection.databaseName(), opened);
    connection.close();
    QVERIFY(!connection.isOpen());
}

void TestEngineConnection::refusedConnections_data() {
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<ErrorCode>("code");
    QTest::addColumn<QString>("message");

    // QString::replace changes the string in place, so the rows below work on copies. It also
    // leaves a string alone when the searched text is absent; if the fixture's format changed,
    // such a row would open normally and end at QFAIL.
    const QString good = EngineFixture::connectionString(QStringLiteral("Orsel_Person"));
    QTest::newRow("wrong password")
        << EngineFixture::connectionString(QStringLiteral("Orsel_Person"), QStringLiteral("x"))
        << ErrorCode::LoginFailed << "Login failed for user 'sa'.";
    QTest::newRow("no password") << QString(good).replace(EngineFixture::kPassword, QString())
                                 << ErrorCode::LoginFailed << "Login failed for user 'sa'.";
    QTest::newRow("unknown login") << QString(good).replace(u"User ID=sa"_qs, u"User ID=bob"_qs)
                                   << ErrorCode::LoginFailed << "Login failed for user 'bob'.";
    QTest::newRow("unknown instance")
        << QString(good).replace(u"QUILLANPERSON"_qs, u"OTHER"_qs) << ErrorCode::InstanceUnknown
        << "Engine instance '127.0.0.1\\OTHER' does not exist or access denied.";
    // Replaces machine and instance together, leaving a server name without an instance part.
    QTest::newRow("default instance")
        << QString(good).replace(u"127.0.0.1\\QUILLANPERSON"_qs, u"(local)"_qs)
        << ErrorCode::InstanceUnknown
        << "Engine instance '(local)' does not exist or access denied.";
    QTest::newRow("another machine")
        << QString(good).replace(u"127.0.0.1"_qs, u"10.9.8.7"_qs) << ErrorCode::InstanceUnknown
        << "Engine instance '10.9.8.7\\QUILLANPERSON' does not exist or access denied.";
    // After C++ escaping the instance name is ..\..\QUILLANPERSON. It must count as an unknown
    // instance and not be followed as a path, and the message repeats it as given.
    QTest::newRow("instance name reaching out of its folder")
        << QString(good).replace(u"QUILLANPERSON"_qs, u"..\\..\\QUILLANPERSON"_qs)
        << ErrorCode::InstanceUnknown
        << "Engine instance '127.0.0.1\\..\\..\\QUILLANPERSON' does not exist or access denied.";
    QTest::newRow("other provider")
        << QString(good).replace(u"SQLOLEDB.1"_qs, u"MSDASQL"_qs) << ErrorCode::ProviderUnknown
        << "Provider 'MSDASQL' cannot be found. It may not be properly installed.";
    // Login and instance are valid here, so the failure comes from the database lookup and has a
    // code of its own.
    QTest::newRow("unknown catalog")
        << EngineFixture::connectionString(QStringLiteral("Nowhere")) << ErrorCode::DatabaseMissing
        << "Cannot open database \"Nowhere\" requested by the login. The login failed.";
}

void TestEngineConnection::refusedConnections() {
    QFETCH(QString, connectionString);
    QFETCH(ErrorCode, code);
    QFETCH(QString, message);
    Connection connection(connectionString);
    try {
        connection.open();
        // QFAIL records the failure and leaves the test function; it throws no EngineError, so the
        // catch below does not mistake it for a refusal.
        QFAIL("the connection opened");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(e.message(), message);
    }
    QVERIFY(!connection.isOpen());
}

void TestEngineConnection::closedConnectionOpensOnDemand() {
    Connection connection(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    Query query(connection);
    query.setSql(QStringLiteral("SELECT 42"));
    query.open();
    QVERIFY(connection.isOpen());
    QCOMPARE(query.asInteger(0), 42);
    // An explicit close does not bar later use: the command below opens the same connection again,
    // as the query did the first time.
    connection.close();
    Command command(connection);
    command.setCommandText(QStringLiteral("SELECT 1"));
    command.execute();
    QVERIFY(connection.isOpen());
}

void TestEngineConnection::stoppedServiceRefusesConnections() {
    fixture_->stopService();
    Connection connection(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    QCOMPARE(failureOf(connection), ErrorCode::ServiceStopped);
    fixture_->startService();
    // The same object is opened again, so the earlier refusal must not have left it unusable.
    connection.open();
    QVERIFY(connection.isOpen());
}

void TestEngineConnection::stoppingServiceBreaksOpenConnections() {
    Connection connection(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    Command command(connection);
    command.setCommandText(QStringLiteral("SELECT 1"));
    command.execute();
    fixture_->stopService();
    try {
        // The connection was open when the service stopped, and the loss shows at the next
        // statement. That failure must also mark the connection closed, which the check after the
        // catch relies on.
        command.execute();
        QFAIL("the statement ran on a stopped engine");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::ServiceStopped);
    }
    QVERIFY(!connection.isOpen());
    // Until the service runs again, reopening on demand is refused as well.
    try {
        command.execute();
        QFAIL("the statement ran on a stopped engine");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::ServiceStopped);
    }
}

void TestEngineConnection::restartedServiceStillEndsEarlierConnections() {
    Connection connection(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    Query query(connection);
    query.setSql(QStringLiteral("SELECT 1"));
    query.open();
    fixture_->stopService();
    fixture_->startService();
    try {
        // The service is running again, yet this statement still fails with ServiceStopped,
        // because the connection belongs to the run before the stop. The caller thus learns of the
        // break once instead of being moved silently to a new connection.
        query.open();
        QFAIL("a connection from before the stop went on");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::ServiceStopped);
    }
    // The next statement opens a new connection, which the running service accepts.
    query.open();
    QCOMPARE(query.asInteger(0), 1);
}

void TestEngineConnection::connectionStringCannotChangeWhileOpen() {
    Connection connection(EngineFixture::connectionString(QStringLiteral("master")));
    connection.open();
    // The setter must throw while the connection is open; after close() the same setter is
    // accepted and decides which database opens next.
    QVERIFY_THROWS_EXCEPTION(EngineError, connection.setConnectionString(QString()));
    connection.close();
    connection.setConnectionString(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    connection.open();
    QCOMPARE(connection.databaseName(), u"Orsel_Person"_qs);
}

void TestEngineConnection::openingGivesUpAtItsTimeout() {
    // Another program holds the instance's catalog locked.
    sqlite3* locker = nullptr;
    // Opening Orsel_Person also needs the instance's catalog, so a lock on master.db is enough to
    // hold up that connection.
    const QString catalog = engine::instanceFolder(engine::kDefaultInstance) + u"/master.db"_qs;
    QCOMPARE(sqlite3_open(catalog.toUtf8().constData(), &locker), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once. A plain BEGIN would defer it until the first access,
    // and the connection below would open without waiting.
    QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Connection connection(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    // A small limit keeps the test short, since the lock is not released until after the failure.
    connection.setConnectionTimeout(1);
    QCOMPARE(failureOf(connection), ErrorCode::ConnectTimeout);
    // Closing the handle rolls back its open transaction and frees the lock, so the same
    // connection can now open.
    sqlite3_close(locker);
    connection.open();
    QVERIFY(connection.isOpen());
}

QTEST_GUILESS_MAIN(TestEngineConnection)
#include "tst_engine_connection.moc"
