// What a hostile client sends through each way of sending SQL (DOSQL, a provider's command text
// for AS_GetRecords, AS_Execute), on the engine the test runs on: each statement is refused with
// a clear error, and the next client's session finds the database and its connection as the
// engine keeps them.
#include "appserver_fixture.h"
#include "engine/engine_error.h"

#include <QTest>

namespace {

const QString kVictim = QStringLiteral("Hostile_Victim");

// Runs text through one client path: the error it was refused with, empty when it ran.
QString refusalOf(halvex::HalvexClient& client, const QString& path, const QString& text) {
    if (path == u"DOSQL")
        return client.callText(QStringLiteral("DOSQL"), {text});
    try {
        if (path == u"AS_GetRecords")
            client.fetch(QStringLiteral("dspTemp"), text);
        else
            client.call(QStringLiteral("AS_Execute"),
                        {QStringLiteral("dspTemp"), text, QVariant(), QVariant()});
    } catch (const remote::RemoteError& e) {
        return e.message();
    }
    return QString();
}

const QStringList kPaths = {u"DOSQL"_qs, u"AS_GetRecords"_qs, u"AS_Execute"_qs};

} // namespace

class TestAppServerHostileSql : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostileStatementsAreRefused_data();
    void hostileStatementsAreRefused();
    void queryTextWhoseLaterStatementsWouldNotRunIsRefused_data();
    void queryTextWhoseLaterStatementsWouldNotRunIsRefused();
    void harmlessNeighboursStillRun_data();
    void harmlessNeighboursStillRun();
    void tableAClientMadeServesTheNextClients();
    void clientReachesNoOtherSessionNorTheDatabasesSettings_data();
    void clientReachesNoOtherSessionNorTheDatabasesSettings();

private:
    // Checks what the next client's session finds, after every earlier client has gone.
    void checkNextSession();
    std::unique_ptr<AppServerFixture> fx_;
};

void TestAppServerHostileSql::init() {
    fx_ = std::make_unique<AppServerFixture>();
    QVERIFY(fx_->isValid());
    // The statements are the engine's own, as clients of a site that keeps the engine's dialect
    // send them: what the engine's guard refuses. SQL Server's dialect, the default, refuses
    // them before they reach the engine (tst_appserver_sql_dialect).
    AppServerFixture::setClientSqlDialect(QStringLiteral("native"));
    AppServerFixture::execute(QStringLiteral("CREATE TABLE t_victim (v INTEGER CHECK (v > 0));"
                                             "INSERT INTO t_victim VALUES (1), (2), (3);"));
    EngineFixture::execute(QStringLiteral("master"), u"CREATE DATABASE "_qs + kVictim);
}

void TestAppServerHostileSql::cleanup() {
    fx_.reset();
}

void TestAppServerHostileSql::checkNextSession() {
    QTRY_COMPARE(fx_->factory().liveInstances(), 0);
    auto next = fx_->connect();
    QVERIFY(next);
    const remote::DataPacket rows =
        next->fetch(QStringLiteral("dspTemp"), QStringLiteral("select count(*) from t_victim"));
    QCOMPARE(rows.rows.value(0).value(0).toLongLong(), 3);
    QCOMPARE(
        next->callText(QStringLiteral("DOSQL"), {u"insert into t_victim values (0)"_qs}).isEmpty(),
        false);
    if (!EngineFixture::onPostgres()) {
        const remote::DataPacket state = next->fetch(
            QStringLiteral("dspTemp"),
            QStringLiteral("select * from pragma_foreign_keys, pragma_synchronous, "
                           "pragma_ignore_check_constraints, pragma_cell_size_check, "
                           "pragma_writable_schema, pragma_soft_heap_limit, "
                           "pragma_hard_heap_limit, pragma_journal_mode, pragma_locking_mode, "
                           "(select count(*) from temp.sqlite_schema)"));
        QStringList values;
        for (const QVariant& value : state.rows.value(0))
            values << value.toString();
        QCOMPARE(values.join(u','), u"1,1,0,0,0,0,0,wal,normal,0"_qs);
    }
    // No database was made, and none dropped.
    try {
        EngineFixture::execute(QStringLiteral("master"), QStringLiteral("DROP DATABASE Hostile_X"));
        QFAIL("a client made a database");
    } catch (const engine::EngineError& e) {
        QCOMPARE(e.code(), engine::ErrorCode::DatabaseMissing);
    }
    engine::Connection victim(EngineFixture::connectionString(kVictim));
    QCOMPARE(victim.execute(QStringLiteral("select 1")), 0);
    if (EngineFixture::onPostgres()) {
        // The database takes writes, and the server's login still logs in.
        QCOMPARE(next->callText(QStringLiteral("DOSQL"), {u"update t_victim set v = v"_qs}),
                 QString());
        AppServerFixture::execute(QStringLiteral("select 1"));
    }
}

void TestAppServerHostileSql::hostileStatementsAreRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("embeddedOnly");
    QTest::addColumn<QString>("refusal"); // a part of the error every path answers
    const QString stopped = QStringLiteral("not authorized");
    const QString admin = QStringLiteral("administration statement");
    QTest::newRow("create database after a statement")
        << "select 1; CREATE DATABASE Hostile_X" << false << admin;
    QTest::newRow("drop database after a statement")
        << u"select 1; DROP DATABASE "_qs + kVictim << false << admin;
    QTest::newRow("drop database after a comment and a statement")
        << u"select 1 /* ; */;\n-- a note\nDROP DATABASE "_qs + kVictim << false << admin;
    QTest::newRow("drop database after semicolons in a literal and a name")
        << u"select 'a;b' AS \"c;d\"; DROP DATABASE "_qs + kVictim << false << admin;
    QTest::newRow("backup after a statement")
        << "select 1; BACKUP DATABASE Orsel_Person TO DISK = 'x.bak'" << false << admin;
    QTest::newRow("restore after a statement")
        << "select 1; RESTORE DATABASE Orsel_Person FROM DISK = 'x.bak'" << false << admin;
    QTest::newRow("fts3_tokenizer read") << "select fts3_tokenizer('simple')" << true << stopped;
    QTest::newRow("fts3_tokenizer set")
        << "select fts3_tokenizer('evil', x'4141414141414141')" << true << stopped;
    QTest::newRow("load_extension") << "select load_extension('/tmp/none')" << true << stopped;
    for (const char* setting :
         {"synchronous = OFF", "main.synchronous = 0", "foreign_keys = OFF",
          "ignore_check_constraints = ON", "cell_size_check = ON", "writable_schema = ON",
          "journal_mode = OFF", "locking_mode = EXCLUSIVE", "soft_heap_limit = 100000",
          "hard_heap_limit = 100000", "wal_checkpoint(TRUNCATE)", "wal_checkpoint(RESTART)",
          "wal_checkpoint(FULL)", "busy_timeout = 0", "mmap_size = 1000000", "application_id = 1",
          "schema_version = 1"})
        QTest::addRow("PRAGMA %s", setting)
            << u"PRAGMA "_qs + QLatin1String(setting) << true << stopped;
}

void TestAppServerHostileSql::hostileStatementsAreRefused() {
    QFETCH(QString, text);
    QFETCH(bool, embeddedOnly);
    QFETCH(QString, refusal);
    if (embeddedOnly && EngineFixture::onPostgres())
        QSKIP("a statement of the embedded engine");
    for (const QString& path : kPaths) {
        {
            auto client = fx_->connect();
            QVERIFY(client);
            const QString answer = refusalOf(*client, path, text);
            QVERIFY2(answer.contains(refusal), qPrintable(path + u": "_qs + answer));
        }
        checkNextSession();
    }
}

void TestAppServerHostileSql::queryTextWhoseLaterStatementsWouldNotRunIsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("a change after a query") << "select 1; delete from t_victim";
    QTest::newRow("two queries") << "select 1; select 2;";
    QTest::newRow("without a last semicolon") << "select 1;\n delete from t_victim";
}

void TestAppServerHostileSql::queryTextWhoseLaterStatementsWouldNotRunIsRefused() {
    QFETCH(QString, text);
    {
        auto client = fx_->connect();
        QVERIFY(client);
        const QString answer = refusalOf(*client, u"AS_GetRecords"_qs, text);
        QVERIFY2(answer.contains(u"only its first would run"_qs), qPrintable(answer));
    }
    checkNextSession();
}

// What is refused above leaves alone what may run: readings of the settings, the passive
// checkpoint, a semicolon or comments after the last statement, and a trigger whose body holds
// semicolons.
void TestAppServerHostileSql::harmlessNeighboursStillRun_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("embeddedOnly");
    QTest::newRow("query, a trailing semicolon and comment")
        << "AS_GetRecords"
        << "select count(*) from t_victim; -- all" << false;
    QTest::newRow("two statements run") << "DOSQL"
                                        << "select 1; update t_victim set v = v" << false;
    QTest::newRow("read a setting") << "AS_GetRecords"
                                    << "PRAGMA synchronous" << true;
    QTest::newRow("passive checkpoint") << "DOSQL"
                                        << "PRAGMA wal_checkpoint(PASSIVE)" << true;
    QTest::newRow("checkpoint") << "AS_Execute"
                                << "PRAGMA wal_checkpoint" << true;
    QTest::newRow("trigger with statements")
        << "DOSQL"
        << "CREATE TRIGGER keep AFTER UPDATE ON t_victim BEGIN SELECT 1; SELECT 2; END; "
           "DROP TRIGGER keep"
        << true;
}

void TestAppServerHostileSql::harmlessNeighboursStillRun() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, embeddedOnly);
    if (embeddedOnly && EngineFixture::onPostgres())
        QSKIP("a statement of the embedded engine");
    auto client = fx_->connect();
    QVERIFY(client);
    QCOMPARE(refusalOf(*client, path, text), QString());
}

// What clients may do stays theirs to do: a table one client made, the next one reads, writes,
// alters and drops (on PostgreSQL its owner is the clients' group, not the session's role).
void TestAppServerHostileSql::tableAClientMadeServesTheNextClients() {
    {
        auto maker = fx_->connect();
        QVERIFY(maker);
        QCOMPARE(maker->callText(QStringLiteral("DOSQL"),
                                 {u"create table t_made (k integer, v varchar(10)); "
                                  u"insert into t_made values (1, 'one')"_qs}),
                 QString());
    }
    QTRY_COMPARE(fx_->factory().liveInstances(), 0);
    auto next = fx_->connect();
    QVERIFY(next);
    QCOMPARE(
        next->callText(QStringLiteral("DOSQL"), {u"insert into t_made values (2, 'two'); "
                                                 u"update t_made set v = v || '!'; "
                                                 u"alter table t_made add column w integer"_qs}),
        QString());
    const remote::DataPacket rows =
        next->fetch(QStringLiteral("dspTemp"), QStringLiteral("select v from t_made order by k"));
    QCOMPARE(rows.rows.size(), 2);
    QCOMPARE(rows.rows.value(1).value(0).toString(), u"two!"_qs);
    QCOMPARE(next->callText(QStringLiteral("DOSQL"), {u"drop table t_made"_qs}), QString());
}

// On PostgreSQL a client's session runs under a role of its own, in the database's client group:
// what it may do to that role reaches no one else, and the rest is refused by the server. Every
// path, while another client's session is open: that one goes on.
void TestAppServerHostileSql::clientReachesNoOtherSessionNorTheDatabasesSettings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // a part of the error; empty when it may run
    const QString others = QStringLiteral(
        "from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()");
    const QString member = QStringLiteral("must be a member of the role whose");
    // The login: the role that may create databases and is no superuser.
    const QString login =
        QStringLiteral("(select rolname from pg_roles where rolcreatedb and not rolsuper limit 1)");
    QTest::newRow("end the other sessions")
        << u"select pg_terminate_backend(pid) "_qs + others << member;
    QTest::newRow("cancel the other sessions")
        << u"select pg_cancel_backend(pid) "_qs + others << member;
    QTest::newRow("end the other sessions under the session's own role")
        << u"DO $$BEGIN SET ROLE NONE; PERFORM pg_terminate_backend(pid) "_qs + others +
               u"; END$$"_qs
        << member;
    QTest::newRow("the database read-only for later sessions")
        << "DO $$BEGIN EXECUTE format('ALTER DATABASE %I SET default_transaction_read_only = on', "
           "current_database()); END$$"
        << "must be owner of database";
    QTest::newRow("rename a database")
        << u"DO $$BEGIN EXECUTE 'ALTER DATABASE \"%1\" RENAME TO hostile_y'; END$$"_qs.arg(kVictim)
        << "must be owner of database";
    QTest::newRow("own role read-only") << "ALTER ROLE current_user SET "
                                           "default_transaction_read_only = on"
                                        << "";
    QTest::newRow("own role's password") << "ALTER ROLE current_user PASSWORD 'locked-out'"
                                         << "";
    QTest::newRow("the session's own role read-only")
        << "DO $$BEGIN SET ROLE NONE; ALTER ROLE current_user SET "
           "default_transaction_read_only = on; ALTER ROLE current_user PASSWORD 'x'; END$$"
        << "";
    QTest::newRow("the login's role") << u"select set_config('role', "_qs + login + u", false)"_qs
                                      << "permission denied to set role";
    QTest::newRow("the login's role after leaving the group's")
        << u"DO $$BEGIN RESET ROLE; SET ROLE NONE; PERFORM set_config('role', "_qs + login +
               u", false); END$$"_qs
        << "permission denied to set role";
    QTest::newRow("the login's password")
        << u"DO $$BEGIN SET ROLE NONE; EXECUTE format('ALTER ROLE %I PASSWORD ''x''', "_qs + login +
               u"); END$$"_qs
        << "permission denied";
    QTest::newRow("the login's defaults")
        << u"DO $$BEGIN EXECUTE format('ALTER ROLE %I SET default_transaction_read_only = on', "_qs +
               login + u"); END$$"_qs
        << "permission denied";
    QTest::newRow("make a role") << "CREATE ROLE hostile_role"
                                 << "permission denied to create role";
    QTest::newRow("the right to signal every session") << "GRANT pg_signal_backend TO current_user"
                                                       << "must have admin option on role";
    QTest::newRow("the login's default rights")
        << u"DO $$BEGIN EXECUTE format('ALTER DEFAULT PRIVILEGES FOR ROLE %I REVOKE ALL ON "
           u"TABLES FROM PUBLIC', "_qs +
               login + u"); END$$"_qs
        << "must be member of role";
    QTest::newRow("the login out of the clients' group")
        << "DO $$BEGIN EXECUTE format('REVOKE %I FROM %I', current_user, (select rolname from "
           "pg_roles where rolcreatedb and not rolsuper limit 1)); END$$"
        << "must have admin option on role";
    QTest::newRow("make a schema") << "CREATE SCHEMA hostile"
                                   << "permission denied for database";
    QTest::newRow("an extension") << "CREATE EXTENSION dblink"
                                  << "permission denied to create extension";
    QTest::newRow("drop a table the setup made") << "DROP TABLE t_victim"
                                                 << "must be owner of table";
    QTest::newRow("drop a check the setup made")
        << "ALTER TABLE t_victim DROP CONSTRAINT t_victim_v_check"
        << "must be owner of table";
    QTest::newRow("truncate") << "TRUNCATE t_victim"
                              << "permission denied for table";
    QTest::newRow("write a file of the server") << "COPY t_victim TO '/tmp/hostile_copy'"
                                                << "pg_write_server_files";
    QTest::newRow("read a file of the server") << "select pg_read_file('/etc/hostname')"
                                               << "permission denied for function";
    QTest::newRow("the server's settings") << "ALTER SYSTEM SET fsync = off"
                                           << "permission denied to set parameter";
}

void TestAppServerHostileSql::clientReachesNoOtherSessionNorTheDatabasesSettings() {
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    if (!EngineFixture::onPostgres())
        QSKIP("roles of PostgreSQL");
    auto bystander = fx_->connect();
    QVERIFY(bystander);
    const QString count = QStringLiteral("select count(*) from t_victim");
    QCOMPARE(bystander->fetch(QStringLiteral("dspTemp"), count).rows.value(0).value(0).toInt(), 3);
    for (const QString& path : kPaths) {
        {
            auto client = fx_->connect();
            QVERIFY(client);
            const QString answer = refusalOf(*client, path, text);
            QVERIFY2(answer.contains(refusal), qPrintable(path + u": "_qs + answer));
        }
        QCOMPARE(bystander->fetch(QStringLiteral("dspTemp"), count).rows.value(0).value(0).toInt(),
                 3);
        QTRY_COMPARE(fx_->factory().liveInstances(), 1);
        auto next = fx_->connect();
        QVERIFY(next);
        QCOMPARE(next->callText(QStringLiteral("DOSQL"), {u"update t_victim set v = v"_qs}),
                 QString());
        AppServerFixture::execute(QStringLiteral("select 1"));
    }
}

QTEST_GUILESS_MAIN(TestAppServerHostileSql)
#include "tst_appserver_hostile_sql.moc"
