// The schema stamp of a connection to the embedded engine: it moves whenever what a reader of the
// schema saw may no longer hold (a change by another session once it is committed, the
// connection's own change inside its transaction, a change that its transaction's snapshot hid,
// a change by another process, a connection opened anew) and stays while only rows change.
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine_fixture.h"

#include <QProcess>
#include <QTest>
#include <memory>

using engine::Connection;

namespace {

const QString kDatabase = QStringLiteral("Orsel_Person");

QString connectionString() {
    return EngineFixture::connectionString(kDatabase);
}

// Reads the database, as any statement of a client does.
void readRows(Connection& connection) {
    engine::Query query(connection);
    query.setSql(QStringLiteral("SELECT count(*) FROM base"));
    query.open();
}

} // namespace

class TestEngineSchemaStamp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void changeByAnotherSessionMovesTheStamp_data();
    void changeByAnotherSessionMovesTheStamp();
    void changeBeforeAFailureMovesTheStamp();
    void rowsChangingLeaveTheStamp_data();
    void rowsChangingLeaveTheStamp();
    void changeInsideATransactionMovesTheStampAtItsCommit();
    void changeHiddenByTheSnapshotMovesTheStampAfterIt();
    void changeByAnotherProcessMovesTheStampOnceRead();
    void connectionOpenedAnewHasANewStamp();

private:
    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineSchemaStamp::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
    EngineFixture::execute(QStringLiteral("master"),
                           QStringLiteral("CREATE DATABASE ") + kDatabase);
    EngineFixture::execute(kDatabase, QStringLiteral("CREATE TABLE base (a INTEGER, b TEXT);"
                                                     "CREATE TABLE dropped (a INTEGER);"
                                                     "CREATE VIEW old_view AS SELECT a FROM base"));
}

void TestEngineSchemaStamp::changeByAnotherSessionMovesTheStamp_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("table created") << "CREATE TABLE created (a INTEGER)";
    QTest::newRow("column added") << "ALTER TABLE base ADD COLUMN c INTEGER";
    QTest::newRow("column renamed") << "ALTER TABLE base RENAME COLUMN b TO b2";
    QTest::newRow("table dropped") << "DROP TABLE dropped";
    QTest::newRow("view created") << "CREATE VIEW new_view AS SELECT 1 AS x";
    QTest::newRow("view dropped") << "DROP VIEW old_view";
    QTest::newRow("index created") << "CREATE INDEX base_a ON base (a)";
    QTest::newRow("trigger created")
        << "CREATE TRIGGER base_t AFTER INSERT ON base BEGIN SELECT 1; END";
    QTest::newRow("after a row change in the same text")
        << "INSERT INTO base (a) VALUES (9); CREATE TABLE created_late (a INTEGER)";
}

void TestEngineSchemaStamp::changeByAnotherSessionMovesTheStamp() {
    QFETCH(QString, change);
    Connection reader(connectionString());
    const engine::SchemaStamp before = reader.schemaStamp();
    Connection writer(connectionString());
    writer.execute(change);
    QVERIFY(reader.schemaStamp() != before);
}

void TestEngineSchemaStamp::changeBeforeAFailureMovesTheStamp() {
    Connection reader(connectionString());
    const engine::SchemaStamp before = reader.schemaStamp();
    Connection writer(connectionString());
    QVERIFY_THROWS_EXCEPTION(engine::EngineError,
                             writer.execute(QStringLiteral("CREATE TABLE made_before (a INTEGER); "
                                                           "INSERT INTO nowhere VALUES (1)")));
    QVERIFY(reader.schemaStamp() != before);
}

void TestEngineSchemaStamp::rowsChangingLeaveTheStamp_data() {
    QTest::addColumn<QString>("statement");
    QTest::newRow("insert") << "INSERT INTO base (a) VALUES (1)";
    QTest::newRow("update") << "UPDATE base SET a = a + 1";
    QTest::newRow("delete") << "DELETE FROM base WHERE a = 1";
    QTest::newRow("select") << "SELECT * FROM base";
    QTest::newRow("transaction of rows") << "BEGIN; INSERT INTO base (a) VALUES (2); COMMIT";
}

void TestEngineSchemaStamp::rowsChangingLeaveTheStamp() {
    QFETCH(QString, statement);
    Connection reader(connectionString());
    readRows(reader);
    const engine::SchemaStamp before = reader.schemaStamp();
    Connection writer(connectionString());
    writer.execute(statement);
    reader.execute(statement);
    readRows(reader);
    QCOMPARE(reader.schemaStamp() == before, true);
}

void TestEngineSchemaStamp::changeInsideATransactionMovesTheStampAtItsCommit() {
    Connection reader(connectionString());
    Connection writer(connectionString());
    writer.beginTransaction();
    const engine::SchemaStamp writerBefore = writer.schemaStamp();
    writer.execute(QStringLiteral("CREATE TABLE in_transaction (a INTEGER)"));
    // The transaction sees its own change at once.
    QVERIFY(writer.schemaStamp() != writerBefore);
    const engine::SchemaStamp readerBefore = reader.schemaStamp();
    writer.commit();
    QVERIFY(reader.schemaStamp() != readerBefore);
}

void TestEngineSchemaStamp::changeHiddenByTheSnapshotMovesTheStampAfterIt() {
    Connection reader(connectionString());
    reader.beginTransaction();
    readRows(reader); // the snapshot begins
    Connection writer(connectionString());
    writer.execute(QStringLiteral("CREATE TABLE behind_snapshot (a INTEGER)"));
    // What the reader reads now of the schema is the snapshot's, under this stamp.
    const engine::SchemaStamp inSnapshot = reader.schemaStamp();
    reader.commit();
    QVERIFY(reader.schemaStamp() != inSnapshot);
}

void TestEngineSchemaStamp::changeByAnotherProcessMovesTheStampOnceRead() {
    Connection reader(connectionString());
    readRows(reader);
    const engine::SchemaStamp before = reader.schemaStamp();
    QProcess child;
    child.start(QStringLiteral(ENGINE_CHILD),
                {u"exec"_qs, connectionString(), u"CREATE TABLE from_elsewhere (a INTEGER)"_qs});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("done"));
    readRows(reader);
    QVERIFY(reader.schemaStamp() != before);
}

void TestEngineSchemaStamp::connectionOpenedAnewHasANewStamp() {
    Connection reader(connectionString());
    const engine::SchemaStamp before = reader.schemaStamp();
    reader.close();
    QVERIFY(reader.schemaStamp() != before);
}

QTEST_GUILESS_MAIN(TestEngineSchemaStamp)
#include "tst_engine_schema_stamp.moc"
