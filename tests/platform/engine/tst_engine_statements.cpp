// Commands and queries on a database: execution, parameters, errors, rows, fields, cursors, time
// limits and the Chinese collation.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine/read_ahead.h"
#include "engine_fixture.h"

#include <QTest>
#include <memory>
#include <optional>

using engine::Command;
using engine::Connection;
using engine::EngineError;
using engine::ErrorCode;
using engine::Field;
using engine::FieldType;
using engine::Query;

namespace {

// The recursion has no end condition and count(*) yields its only row after the last input row, so
// not even the first row ever arrives. Only an interruption ends this statement, which is what
// both timeout tests need.
const QString kEndless =
    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                   "SELECT count(*) FROM n");

} // namespace

class TestEngineStatements : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void executeReportsChangedRows();
    void parametersAreValuesNotSql();
    void preparedCommandRunsAgain();
    void keptStatementsRunAgainAsTheirTextSays();
    void failuresCarryTheEngineMessage_data();
    void failuresCarryTheEngineMessage();
    void queryTakesOneStatement_data();
    void queryTakesOneStatement();
    void queryWithoutRowsHasNoCurrentRow();
    void readsFieldZeroAsInteger_data();
    void readsFieldZeroAsInteger();
    void fieldsDescribeTheirOrigin();
    void cursorsReadEveryRow_data();
    void cursorsReadEveryRow();
    void queryClosedWhileReadingAheadLeavesItsConnection();
    void openQueryKeepsItsViewWhileTheConnectionWrites();
    void queryThatChangesCommitsWhenItOpens();
    void statementPastItsTimeoutIsInterrupted();
    void queryPastItsTimeoutIsInterrupted();
    void transactionRollsBack();
    void chineseCollation_data();
    void chineseCollation();
    void chineseOrder();
    void clientSqlStaysInsideItsDatabase_data();
    void clientSqlStaysInsideItsDatabase();

private:
    // Declared before connection_ so that it is destroyed after it: members go in reverse order,
    // and the connection must end while the engine's fixture still exists.
    std::unique_ptr<EngineFixture> fixture_;
    // Used by every test, so a setting or transaction left on it would reach the tests that
    // follow.
    std::unique_ptr<Connection> connection_;
};

void TestEngineStatements::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    // A failure here makes QTest skip all test functions, so none of them meets a null
    // connection_.
    QVERIFY(fixture_->isValid());
    Connection master(EngineFixture::connectionString(QStringLiteral("master")));
    // Administration is allowed on this local connection only. connection_ is opened without it,
    // and clientSqlStaysInsideItsDatabase() relies on that.
    master.setAdministrationAllowed(true);
    master.execute(QStringLiteral("CREATE DATABASE Orsel_Person"));
    connection_ = std::make_unique<Connection>(
        EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
}

// Leaves three rows with the keys 1 to 3, of which only row 2 has a note; many tests count on
// exactly these. The child table is dropped first because its rows may refer to t, and with
// foreign keys enforced dropping the parent first could fail.
void TestEngineStatements::init() {
    connection_->execute(QStringLiteral(
        "DROP TABLE IF EXISTS child; DROP TABLE IF EXISTS t; "
        "CREATE TABLE t (k INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL UNIQUE, note TEXT);"
        "CREATE TABLE child (id INTEGER PRIMARY KEY, k INTEGER REFERENCES t(k));"
        "INSERT INTO t VALUES (1, 'one', NULL), (2, 'two', 'x'), (3, 'three', NULL);"));
}

// The count covers all statements of one text: the two DELETEs remove one row each and report 1 +
// 1 = 2. The SELECT in between must report 0, not the 2 left over from the UPDATE before it.
void TestEngineStatements::executeReportsChangedRows() {
    Command command(*connection_);
    command.setCommandText(QStringLiteral("UPDATE t SET note = 'y' WHERE k > 1"));
    QCOMPARE(command.execute(), 2);
    command.setCommandText(QStringLiteral("SELECT * FROM t"));
    QCOMPARE(command.execute(), 0);
    command.setCommandText(QStringLiteral("DELETE FROM t WHERE k = 1; DELETE FROM t WHERE k = 2;"));
    QCOMPARE(command.execute(), 2);
}

void TestEngineStatements::parametersAreValuesNotSql() {
    Command insert(*connection_);
    insert.setCommandText(QStringLiteral("INSERT INTO t (k, name) VALUES (?, ?)"));
    // Pasted into the SQL, the quote would close the literal and the DROP would run. Bound as a
    // parameter, the text is stored as it stands, and the query below finds it in exactly one row,
    // which also proves that t still exists.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    insert.setParameters({10, hostile});
    insert.execute();
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT count(*) FROM t WHERE name = ?"));
    query.setParameters({hostile});
    query.open();
    QCOMPARE(query.asInteger(0), 1);
}

void TestEngineStatements::preparedCommandRunsAgain() {
    Command insert(*connection_);
    insert.setCommandText(QStringLiteral("INSERT INTO t (k, name) VALUES (?, ?)"));
    insert.setPrepared(true);
    for (int k = 10; k < 13; ++k) {
        insert.setParameters({k, QString::number(k)});
        insert.execute();
    }
    QVERIFY(insert.prepared());
    // A connection closed meanwhile is opened again, and the statement compiled for it.
    connection_->close();
    insert.setParameters({13, QStringLiteral("13")});
    insert.execute();
    Query count(*connection_);
    count.setSql(QStringLiteral("SELECT count(*) FROM t"));
    count.open();
    // Three rows from init(), the keys 10, 11 and 12 from the loop, and 13 after the connection
    // was closed: 3 + 3 + 1 = 7.
    QCOMPARE(count.asInteger(0), 7);
}

// A connection that keeps its statements binds new values each time, follows a schema changed by
// another connection, and runs every statement of a text of several.
void TestEngineStatements::keptStatementsRunAgainAsTheirTextSays() {
    Connection kept(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    kept.setStatementsKept(true);
    Command insert(kept);
    insert.setCommandText(QStringLiteral("INSERT INTO t (k, name) VALUES (?1, ?2)"));
    insert.setParameters({10, QStringLiteral("ten")});
    insert.execute();
    connection_->execute(QStringLiteral("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'e'"));
    insert.setParameters({11, QStringLiteral("eleven")});
    insert.execute();
    Command notes(kept);
    notes.setCommandText(QStringLiteral(
        "UPDATE t SET note = 'a' WHERE k = 10; UPDATE t SET note = 'b' WHERE k = 11"));
    QCOMPARE(notes.execute(), 2);
    QCOMPARE(notes.execute(), 2);
    Query rows(*connection_);
    rows.setSql(QStringLiteral("SELECT k, note, extra FROM t WHERE k >= 10 ORDER BY k"));
    rows.open();
    QCOMPARE(rows.asInteger(0), 10);
    QCOMPARE(rows.value(1).toString(), u"a"_qs);
    QCOMPARE(rows.value(2).toString(), u"e"_qs);
    rows.next();
    QCOMPARE(rows.asInteger(0), 11);
    QCOMPARE(rows.value(1).toString(), u"b"_qs);
}

void TestEngineStatements::failuresCarryTheEngineMessage_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<ErrorCode>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("syntax") << "SELEC 1" << ErrorCode::StatementInvalid
                            << "near \"SELEC\": syntax error";
    QTest::newRow("unknown table")
        << "SELECT * FROM nowhere" << ErrorCode::StatementInvalid << "no such table: nowhere";
    QTest::newRow("unique") << "INSERT INTO t (k, name) VALUES (9, 'one')"
                            << ErrorCode::ConstraintViolated << "UNIQUE constraint failed: t.name";
    QTest::newRow("not null") << "INSERT INTO t (k) VALUES (9)" << ErrorCode::ConstraintViolated
                              << "NOT NULL constraint failed: t.name";
    QTest::newRow("foreign key") << "INSERT INTO child VALUES (1, 99)"
                                 << ErrorCode::ConstraintViolated
                                 << "FOREIGN KEY constraint failed";
    QTest::newRow("second statement fails")
        << "UPDATE t SET note = 'z'; SELEC 1" << ErrorCode::StatementInvalid
        << "near \"SELEC\": syntax error";
    // Text that holds no statement runs nothing, and says so.
    QTest::newRow("empty") << "" << ErrorCode::StatementInvalid << "The statement is empty.";
    QTest::newRow("blanks, comments and a semicolon")
        << "  -- nothing\n /* here */ ;" << ErrorCode::StatementInvalid
        << "The statement is empty.";
    QTest::newRow("every kind of blank")
        << "\t\n\v\f\r ;; " << ErrorCode::StatementInvalid << "The statement is empty.";
    QTest::newRow("a comment left open")
        << " ; /* never closed ;" << ErrorCode::StatementInvalid << "The statement is empty.";
}

void TestEngineStatements::failuresCarryTheEngineMessage() {
    QFETCH(QString, statement);
    QFETCH(ErrorCode, code);
    QFETCH(QString, message);
    Command command(*connection_);
    command.setCommandText(statement);
    try {
        command.execute();
        // QFAIL records the failure and returns, so a statement that wrongly succeeds cannot pass
        // unnoticed.
        QFAIL("the statement ran");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(e.message(), message);
    }
    // The connection goes on working after a failed statement.
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = note")), 3);
}

// What follows a query's statement may be blanks and comments, but no second statement; a
// refused text has no value to read.
void TestEngineStatements::queryTakesOneStatement_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::newRow("alone") << "SELECT 1"
                           << "1";
    QTest::newRow("a comment after") << "SELECT 1; -- done"
                                     << "1";
    QTest::newRow("a comment left open after") << "SELECT 1; /* open ; SELECT 2"
                                               << "1";
    QTest::newRow("blanks and semicolons after") << "SELECT 1;\t\r\n ;;"
                                                 << "1";
    QTest::newRow("a semicolon in a literal") << "SELECT ';' -- ;"
                                              << ";";
    QTest::newRow("a second statement") << "SELECT 1; SELECT 2" << QString();
    QTest::newRow("a second behind a comment") << "SELECT 1; /* x */ SELECT 2" << QString();
    QTest::newRow("a second behind a line comment") << "SELECT 1; -- x\nSELECT 2" << QString();
}

void TestEngineStatements::queryTakesOneStatement() {
    QFETCH(QString, text);
    QFETCH(QString, value);
    Query query(*connection_);
    query.setSql(text);
    if (value.isNull()) {
        QVERIFY_THROWS_EXCEPTION(EngineError, query.open());
        return;
    }
    query.open();
    QCOMPARE(query.value(0).toString(), value);
}

// An open query without rows is both open and at its end. Its columns are still known, since they
// come from the statement and not from a row, but reading a value throws. After close() eof()
// stays true, so a loop that runs until eof() ends on a closed query too.
void TestEngineStatements::queryWithoutRowsHasNoCurrentRow() {
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT k FROM t WHERE k > 100"));
    query.open();
    QVERIFY(query.isOpen());
    QVERIFY(query.eof());
    QCOMPARE(query.fieldCount(), 1);
    QVERIFY_THROWS_EXCEPTION(EngineError, query.asInteger(0));
    query.close();
    QVERIFY(!query.isOpen());
    QVERIFY(query.eof());
}

void TestEngineStatements::readsFieldZeroAsInteger_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << "41 + 1" << true << qint64(42);
    // Larger than 2147483647, the highest 32-bit value, so a conversion that passes through int
    // would show.
    QTest::newRow("big integer") << "9000000000" << true << qint64(9000000000);
    QTest::newRow("whole real") << "3.0" << true << qint64(3);
    QTest::newRow("digits as text") << "' 12 '" << true << qint64(12);
    QTest::newRow("null") << "NULL" << true << qint64(0);
    // A value that is no whole number is refused rather than rounded: 3.5 throws where 3.0 gives
    // 3. Where valid is false, the expected number is not used.
    QTest::newRow("fraction") << "3.5" << false << qint64(0);
    QTest::newRow("words") << "'abc'" << false << qint64(0);
    QTest::newRow("blob") << "x'01'" << false << qint64(0);
}

void TestEngineStatements::readsFieldZeroAsInteger() {
    QFETCH(QString, expression);
    QFETCH(bool, valid);
    QFETCH(qint64, expected);
    Query query(*connection_);
    // The expression is put into the SQL instead of being bound, so that SQLite itself gives the
    // value its type: integer, real, text, blob or NULL.
    query.setSql(u"SELECT "_qs + expression);
    query.open();
    if (valid)
        QCOMPARE(query.asInteger(0), expected);
    else
        QVERIFY_THROWS_EXCEPTION(os::Error, query.asInteger(0));
}

// The table stays empty, so everything expected here must come from the declared columns and not
// from stored values.
void TestEngineStatements::fieldsDescribeTheirOrigin() {
    connection_->execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS wide (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
        "price REAL, title VARCHAR(40), body TEXT, born DATETIME, active BIT, data BLOB)"));
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT id, big AS amount, price, title, body, born, active, data, "
                                "id + 1 AS next FROM wide"));
    query.open();
    struct Expected {
        const char* name;
        FieldType type;
        int size;
        bool nullable;
        bool key;
        const char* column;
    };
    // An alias changes the field's name but not its origin: big is read as amount. The length in
    // VARCHAR(40) becomes the size, while TEXT and BLOB without a length give 0. The id column is
    // not nullable although it lacks NOT NULL, because an INTEGER PRIMARY KEY never holds NULL.
    // The computed id + 1 has no origin column and is described as nullable text.
    const Expected expected[] = {
        {"id", FieldType::Integer, 8, false, true, "id"},
        {"amount", FieldType::Integer, 8, false, false, "big"},
        {"price", FieldType::Float, 8, true, false, "price"},
        {"title", FieldType::Text, 40, true, false, "title"},
        {"body", FieldType::Text, 0, true, false, "body"},
        {"born", FieldType::DateTime, 8, true, false, "born"},
        {"active", FieldType::Boolean, 1, true, false, "active"},
        {"data", FieldType::Blob, 0, true, false, "data"},
        {"next", FieldType::Text, 0, true, false, ""},
    };
    // Checked first because the loop uses the field's index on expected as well; a surplus field
    // would read past the array.
    QCOMPARE(query.fieldCount(), int(std::size(expected)));
    for (int i = 0; i < query.fieldCount(); ++i) {
        const Field& f = query.fields()[i];
        QCOMPARE(f.name, QLatin1String(expected[i].name));
        QCOMPARE(f.type, expected[i].type);
        QCOMPARE(f.size, expected[i].size);
        QCOMPARE(f.nullable, expected[i].nullable);
        QCOMPARE(f.primaryKey, expected[i].key);
        QCOMPARE(f.originColumn, QLatin1String(expected[i].column));
        // An empty column name marks a computed field, which must have no origin table either.
        QCOMPARE(f.originTable, *expected[i].column ? u"wide"_qs : QString());
    }
}

void TestEngineStatements::cursorsReadEveryRow_data() {
    QTest::addColumn<Query::CursorType>("type");
    QTest::addColumn<int>("cacheSize");
    QTest::addColumn<int>("readAheadRows"); // rows read while a ReadAhead lasts; -1: none
    QTest::addColumn<int>("blockBytes");    // of the blocks read ahead; 0: CacheSize rows each
    QTest::newRow("keyset, one row at a time") << Query::CursorType::Keyset << 1 << -1 << 0;
    QTest::newRow("keyset, blocks of two") << Query::CursorType::Keyset << 2 << -1 << 0;
    QTest::newRow("keyset, one block") << Query::CursorType::Keyset << 1000 << -1 << 0;
    QTest::newRow("static") << Query::CursorType::Static << 2 << -1 << 0;
    QTest::newRow("keyset, one row at a time, read ahead")
        << Query::CursorType::Keyset << 1 << 5 << 0;
    QTest::newRow("keyset, blocks of two, read ahead") << Query::CursorType::Keyset << 2 << 5 << 0;
    // Ends with the next block read ahead, halfway through a block and at the end of one.
    QTest::newRow("keyset, blocks of two, read ahead for three rows")
        << Query::CursorType::Keyset << 2 << 3 << 0;
    QTest::newRow("keyset, blocks of two, read ahead for two rows")
        << Query::CursorType::Keyset << 2 << 2 << 0;
    QTest::newRow("keyset, read ahead from the start") << Query::CursorType::Keyset << 2 << 0 << 0;
    QTest::newRow("static, read ahead") << Query::CursorType::Static << 2 << 5 << 0;
    // Blocks of a few rows each after the first, ending in the middle of one and at the end.
    QTest::newRow("keyset, read ahead in blocks of bytes")
        << Query::CursorType::Keyset << 1 << 5 << 160;
    QTest::newRow("keyset, read ahead in blocks of bytes for three rows")
        << Query::CursorType::Keyset << 1 << 3 << 160;
}

void TestEngineStatements::cursorsReadEveryRow() {
    QFETCH(Query::CursorType, type);
    QFETCH(int, cacheSize);
    QFETCH(int, readAheadRows);
    QFETCH(int, blockBytes);
    connection_->execute(QStringLiteral("INSERT INTO t (k, name) VALUES (4, 'four'), (5, 'five')"));
    Query query(*connection_);
    query.setCursorType(type);
    query.setCacheSize(cacheSize);
    query.setSql(QStringLiteral("SELECT k, name, note FROM t ORDER BY k"));
    for (int pass = 0; pass < 2; ++pass) {
        query.open();
        std::optional<engine::ReadAhead> ahead;
        if (readAheadRows >= 0)
            ahead.emplace(query, blockBytes);
        QStringList names;
        qint64 expectedKey = 1;
        for (; !query.eof(); query.next()) {
            if (expectedKey > readAheadRows)
                ahead.reset();
            QCOMPARE(query.asInteger(0), expectedKey++);
            names << query.value(1).toString();
            QCOMPARE(query.isNull(2), query.value(2).isNull());
        }
        QCOMPARE(names, QStringList({"one", "two", "three", "four", "five"}));
        query.next(); // past the end stays there
        QVERIFY(query.eof());
        query.setPrepared(true);
    }
}

// Closing waits for the block being read ahead: the connection is free for other statements at
// once, and the query opens again from its first row.
void TestEngineStatements::queryClosedWhileReadingAheadLeavesItsConnection() {
    Query query(*connection_);
    query.setCacheSize(1);
    query.setSql(QStringLiteral("SELECT k FROM t ORDER BY k"));
    query.open();
    engine::ReadAhead ahead(query);
    query.close();
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = 'closed'")), 3);
    QList<qint64> keys;
    for (query.open(); !query.eof(); query.next())
        keys << query.asInteger(0);
    QCOMPARE(keys, QList<qint64>({1, 2, 3}));
}

void TestEngineStatements::openQueryKeepsItsViewWhileTheConnectionWrites() {
    Query query(*connection_);
    // With one row at a time, the later rows are still unread when the writes below happen.
    query.setCacheSize(1);
    query.setSql(QStringLiteral("SELECT k FROM t ORDER BY k"));
    query.open();
    QCOMPARE(query.asInteger(0), 1);

    // In WAL mode SQLite refuses a write from a connection whose open read began before another
    // connection's latest commit. This insert creates that situation for the UPDATE on
    // connection_, which must nevertheless succeed and find row 7.
    Connection other(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    other.execute(QStringLiteral("INSERT INTO t (k, name) VALUES (7, 'seven')"));
    // A write on the query's own connection while the query is open and others have written.
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = 'w' WHERE k = 7")), 1);

    // Reading goes on from the current row, so key 1 is included. Row 7 is missing because the
    // query shows the table as it was at open().
    QList<qint64> keys;
    for (; !query.eof(); query.next())
        keys << query.asInteger(0);
    QCOMPARE(keys, QList<qint64>({1, 2, 3}));
}

// A query of a statement that changes rows commits when it opens, however few of its rows it
// reads at a time: its commit is flushed and a failed one fails the open, before any of its rows
// is answered.
void TestEngineStatements::queryThatChangesCommitsWhenItOpens() {
    Query changing(*connection_);
    changing.setCacheSize(1);
    changing.setSql(QStringLiteral("UPDATE t SET note = 'changed' RETURNING k"));
    changing.open();
    QVERIFY(!changing.eof());
    Connection other(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    Query seen(other);
    seen.setSql(QStringLiteral("SELECT count(*) FROM t WHERE note = 'changed'"));
    seen.open();
    QCOMPARE(seen.asInteger(0), 3);
    QStringList keys;
    for (; !changing.eof(); changing.next())
        keys << changing.value(0).toString();
    QCOMPARE(keys.size(), 3);
}

void TestEngineStatements::statementPastItsTimeoutIsInterrupted() {
    Command command(*connection_);
    command.setCommandText(kEndless);
    command.setCommandTimeout(1);
    try {
        command.execute();
        QFAIL("the statement ran to its end");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::Timeout);
        QCOMPARE(e.message(), u"Query timeout expired"_qs);
    }
    // The interruption must not outlast its statement. SQLite counts matched rows even if their
    // values stay the same, hence 3.
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = note")), 3);
}

void TestEngineStatements::queryPastItsTimeoutIsInterrupted() {
    Query query(*connection_);
    query.setSql(kEndless);
    query.setCommandTimeout(1);
    // The limit already strikes in open(), where the first row is awaited, and the failed open
    // must leave the query closed.
    QVERIFY_THROWS_EXCEPTION(EngineError, query.open());
    QVERIFY(!query.isOpen());
}

void TestEngineStatements::transactionRollsBack() {
    connection_->beginTransaction();
    connection_->execute(QStringLiteral("DELETE FROM t"));
    connection_->rollback();
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT count(*) FROM t"));
    query.open();
    QCOMPARE(query.asInteger(0), 3);
}

void TestEngineStatements::chineseCollation_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("equal");
    QTest::newRow("letter case ignored") << "Zhang San"
                                         << "zhang san" << true;
    QTest::newRow("accents count") << "café"
                                   << "cafe" << false;
    QTest::newRow("different words") << "北京"
                                     << "南京" << false;
    QTest::newRow("same words") << "北京"
                                << "北京" << true;
}

void TestEngineStatements::chineseCollation() {
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, equal);
    Query query(*connection_);
    // Bound parameters carry no collation of their own; without the COLLATE clause SQLite would
    // compare bytes, and "Zhang San" would differ from "zhang san".
    query.setSql(QStringLiteral("SELECT ? = ? COLLATE Chinese_PRC_CI_AS"));
    query.setParameters({left, right});
    query.open();
    QCOMPARE(query.asInteger(0) == 1, equal);
}

void TestEngineStatements::chineseOrder() {
    // The collation belongs to the column, so the ORDER BY below uses it without naming it. The
    // DELETE empties a table left from an earlier run of this test.
    connection_->execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS city (name TEXT COLLATE Chinese_PRC_CI_AS);"
        "DELETE FROM city; INSERT INTO city VALUES ('中国'), ('上海'), ('北京'), ('安徽');"));
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT name FROM city ORDER BY name"));
    QStringList names;
    for (query.open(); !query.eof(); query.next())
        names << query.value(0).toString();
    // By pinyin: an, bei, shang, zhong (code point order would be 上 中 北 安).
    QCOMPARE(names, QStringList({"安徽", "北京", "上海", "中国"}));
}

// In the test %1 becomes the path of a file outside the database; statements without it are run
// unchanged.
void TestEngineStatements::clientSqlStaysInsideItsDatabase_data() {
    QTest::addColumn<QString>("statement");
    QTest::newRow("attach") << "ATTACH DATABASE '%1' AS other";
    QTest::newRow("vacuum into") << "VACUUM INTO '%1'";
    QTest::newRow("journal mode") << "PRAGMA journal_mode = DELETE";
    QTest::newRow("locking mode") << "PRAGMA locking_mode = EXCLUSIVE";
    QTest::newRow("writable schema") << "PRAGMA writable_schema = 1";
    QTest::newRow("temporary folder") << "PRAGMA temp_store_directory = '%1'";
}

void TestEngineStatements::clientSqlStaysInsideItsDatabase() {
    QFETCH(QString, statement);
    const QString outside = fixture_->root() + u"/outside.db"_qs;
    QVERIFY_THROWS_EXCEPTION(EngineError,
                             connection_->execute(statement.replace(u"%1"_qs, outside)));
    // An exception alone would not show that nothing was written, so the file's absence is checked
    // too, and below that the journal mode is still WAL.
    QVERIFY(!QFileInfo::exists(outside));
    Query mode(*connection_);
    mode.setSql(QStringLiteral("PRAGMA journal_mode"));
    mode.open();
    QCOMPARE(mode.value(0).toString(), u"wal"_qs);
}

// Runs the tests with a QCoreApplication, without a GUI. The .moc file has to be included here
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEngineStatements)
#include "tst_engine_statements.moc"
