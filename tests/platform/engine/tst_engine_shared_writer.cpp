// The shared writer of a database on the embedded engine: the requests of a batch commit together,
// a failed one is undone alone, a reader sees nothing of a batch before it commits and never waits
// for it, and only what a request may run elsewhere goes to the writer.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/detail/shared_writer.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine_fixture.h"
#include "os/error.h"

#include <QTest>
#include <future>
#include <memory>

using engine::Connection;
using engine::EngineError;
using engine::ErrorCode;
using engine::detail::SharedWriter;

namespace {

const QString kDatabase = QStringLiteral("Orsel_Person");

QString connectionString() {
    return EngineFixture::connectionString(kDatabase);
}

void insert(Connection& connection, int id) {
    engine::Command command(connection);
    command.setCommandText(QStringLiteral("INSERT INTO t_row (id) VALUES (?1)"));
    command.setParameters({id});
    command.execute();
}

// The ids of t_row in order, read through a connection of its own.
QList<int> storedIds() {
    Connection connection(connectionString());
    engine::Query query(connection);
    query.setSql(QStringLiteral("SELECT id FROM t_row ORDER BY id"));
    query.open();
    QList<int> ids;
    for (; !query.eof(); query.next())
        ids << static_cast<int>(query.asInteger(0));
    return ids;
}

} // namespace

class TestEngineSharedWriter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void failedRequestIsUndoneAloneInItsBatch_data();
    void failedRequestIsUndoneAloneInItsBatch();
    void onlyLoneDataChangesGoToTheWriter_data();
    void onlyLoneDataChangesGoToTheWriter();
    void connectionOfItsOwnKeepsItsRequests_data();
    void connectionOfItsOwnKeepsItsRequests();
    void insertionOnTheWriterIsTheSessions_data();
    void insertionOnTheWriterIsTheSessions();
    void idleWriterLetsTheDatabaseBeDropped();

private:
    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineSharedWriter::initTestCase() {
    if (EngineFixture::onPostgres())
        QSKIP("the shared writer is the embedded engine's");
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
}

void TestEngineSharedWriter::init() {
    EngineFixture::dropAllDatabases();
    EngineFixture::execute(QStringLiteral("master"), u"CREATE DATABASE "_qs + kDatabase);
    EngineFixture::execute(kDatabase,
                           QStringLiteral("CREATE TABLE t_row (id INTEGER PRIMARY KEY)"));
}

void TestEngineSharedWriter::failedRequestIsUndoneAloneInItsBatch_data() {
    QTest::addColumn<bool>("throws"); // fails, or asks for its changes to be undone
    QTest::newRow("a failure") << true;
    QTest::newRow("undone on request") << false;
}

// Four requests in one batch (no time limit): the first holds the batch open until the other three
// wait; the third inserts its row, then fails. The others' rows are committed together, the
// third's is not, and a reader saw nothing while the batch ran.
void TestEngineSharedWriter::failedRequestIsUndoneAloneInItsBatch() {
    QFETCH(bool, throws);
    SharedWriter writer({256, std::chrono::hours(1)});
    std::promise<void> inserted;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        writer.run(connectionString(), [&](Connection& c) {
            insert(c, 1);
            inserted.set_value();
            released.wait();
            return true;
        });
    });
    inserted.get_future().wait();
    QCOMPARE(storedIds(), QList<int>{}); // not waiting for the writer, and seeing nothing of it

    const auto request = [&](int id, bool fails) {
        return std::async(std::launch::async, [&writer, id, fails, throws] {
            writer.run(connectionString(), [id, fails, throws](Connection& c) {
                insert(c, id);
                if (fails && throws)
                    insert(c, 1); // the first request's row: a constraint fails
                return !fails;
            });
        });
    };
    auto second = request(2, false);
    QVERIFY(QTest::qWaitFor([&] { return writer.waiting() == 1; }));
    auto third = request(3, true);
    QVERIFY(QTest::qWaitFor([&] { return writer.waiting() == 2; }));
    auto fourth = request(4, false);
    QVERIFY(QTest::qWaitFor([&] { return writer.waiting() == 3; }));
    release.set_value();

    first.get();
    second.get();
    fourth.get();
    if (throws) {
        try {
            third.get();
            QFAIL("the failing request succeeded");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), ErrorCode::ConstraintViolated);
        }
    } else {
        third.get();
    }
    QCOMPARE(storedIds(), (QList<int>{1, 2, 4}));
}

void TestEngineSharedWriter::onlyLoneDataChangesGoToTheWriter_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("shared");
    QTest::newRow("insert") << u"INSERT INTO t_row VALUES (7)"_qs << true;
    QTest::newRow("comments and semicolons around")
        << u"-- a note\n /* more */ update t_row SET id = 8 ; ;\n-- done"_qs << true;
    QTest::newRow("delete") << u"DELETE FROM t_row"_qs << true;
    QTest::newRow("with, then insert")
        << u"WITH n(i) AS (SELECT 9) INSERT INTO t_row SELECT i FROM n"_qs << true;
    QTest::newRow("with, then select") << u"WITH n(i) AS (SELECT 9) SELECT i FROM n"_qs << false;
    QTest::newRow("select") << u"SELECT * FROM t_row"_qs << false;
    QTest::newRow("two statements")
        << u"INSERT INTO t_row VALUES (7); INSERT INTO t_row VALUES (8)"_qs << false;
    QTest::newRow("a schema change") << u"CREATE TABLE t_other (a)"_qs << false;
    QTest::newRow("a transaction") << u"BEGIN"_qs << false;
    QTest::newRow("a setting") << u"PRAGMA foreign_keys = OFF"_qs << false;
    QTest::newRow("a missing table") << u"INSERT INTO t_missing VALUES (1)"_qs << false;
}

void TestEngineSharedWriter::onlyLoneDataChangesGoToTheWriter() {
    QFETCH(QString, statement);
    QFETCH(bool, shared);
    Connection connection(connectionString());
    bool ran = false;
    const bool handed = connection.runShared(statement, [&](Connection&) {
        ran = true;
        return true;
    });
    QCOMPARE(handed, shared);
    QCOMPARE(ran, shared);
}

// What a connection holds of its own keeps its requests there; a pragma that only reports on a
// table, as the client dialect's translator reads the schema, leaves the connection as it was.
void TestEngineSharedWriter::connectionOfItsOwnKeepsItsRequests_data() {
    QTest::addColumn<QString>("own"); // what the connection holds or read of its own
    QTest::addColumn<bool>("shared");
    QTest::newRow("a transaction") << u"BEGIN"_qs << false;
    QTest::newRow("a temporary table") << u"CREATE TEMP TABLE t_mine (a)"_qs << false;
    QTest::newRow("a changed setting") << u"PRAGMA recursive_triggers = ON"_qs << false;
    QTest::newRow("table info") << u"PRAGMA table_info(t_row)"_qs << true;
    QTest::newRow("table info, table-valued")
        << u"SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name, 'main') AS p"_qs
        << true;
    QTest::newRow("extended table info of a schema")
        << u"PRAGMA main.table_xinfo('t_row')"_qs << true;
    QTest::newRow("indexes") << u"PRAGMA index_list(t_row)"_qs << true;
    QTest::newRow("foreign keys") << u"SELECT * FROM pragma_foreign_key_list('t_row')"_qs << true;
}

void TestEngineSharedWriter::connectionOfItsOwnKeepsItsRequests() {
    QFETCH(QString, own);
    QFETCH(bool, shared);
    Connection connection(connectionString());
    connection.execute(own);
    QCOMPARE(connection.runShared([](Connection& c) {
        insert(c, 5);
        return true;
    }),
             shared);
    QCOMPARE(connection.runShared(u"INSERT INTO t_row VALUES (6)"_qs,
                                  [](Connection& c) {
                                      insert(c, 6);
                                      return true;
                                  }),
             shared);
    QCOMPARE(storedIds(), shared ? (QList<int>{5, 6}) : QList<int>{});
}

// A row that a request inserted on the writer is the session's last insertion, as if the session
// had inserted it; a request undone leaves the one before.
void TestEngineSharedWriter::insertionOnTheWriterIsTheSessions_data() {
    QTest::addColumn<bool>("kept");
    QTest::addColumn<qint64>("last");
    QTest::newRow("kept") << true << qint64(42);
    QTest::newRow("undone") << false << qint64(7);
}

void TestEngineSharedWriter::insertionOnTheWriterIsTheSessions() {
    QFETCH(bool, kept);
    QFETCH(qint64, last);
    Connection connection(connectionString());
    insert(connection, 7);
    QVERIFY(connection.runShared(u"INSERT INTO t_row (id) VALUES (42)"_qs, [&](Connection& c) {
        insert(c, 42);
        return kept;
    }));
    engine::Query query(connection);
    query.setSql(QStringLiteral("SELECT last_insert_rowid()"));
    query.open();
    QCOMPARE(query.asInteger(0), last);
}

// The writer's connection stays open after its last request, so that the next one finds it, but
// a drop of the database closes it first instead of failing with DatabaseInUse.
void TestEngineSharedWriter::idleWriterLetsTheDatabaseBeDropped() {
    Connection connection(connectionString());
    QVERIFY(connection.runShared([](Connection& c) {
        insert(c, 1);
        return true;
    }));
    connection.close();
    QCOMPARE(storedIds(), QList<int>{1});
    EngineFixture::execute(QStringLiteral("master"), u"DROP DATABASE "_qs + kDatabase);
}

QTEST_GUILESS_MAIN(TestEngineSharedWriter)
#include "tst_engine_shared_writer.moc"
