// The engine on a PostgreSQL server: connecting, parameters, statement texts, time limits, rows
// read in blocks, field metadata, errors, and a server that stops and starts again.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/detail/session.h"
#include "engine/engine_error.h"
#include "engine/postgres/statement_text.h"
#include "engine/query.h"
#include "local_postgres.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>
#include <bit>
#include <memory>

using engine::Command;
using engine::Connection;
using engine::EngineError;
using engine::ErrorCode;
using engine::Field;
using engine::FieldType;
using engine::Query;

namespace {

// The capitals survive only where SQL quotes the name; unquoted, PostgreSQL would fold it to
// orsel_person.
const QString kDatabase = QStringLiteral("Orsel_Person");
// A password that the connection string must quote.
const QString kPassword = QStringLiteral("Pa'ss?word;");

// The code of the error that running text fails with; nullopt when it runs.
std::optional<ErrorCode> failureOf(Connection& connection, const QString& text,
                                   QString* message = nullptr) {
    try {
        connection.execute(text);
    } catch (const EngineError& e) {
        // The message is filled only on failure, so a caller that passes one sees its old content
        // when the statement runs.
        if (message)
            *message = e.message();
        return e.code();
    }
    return std::nullopt;
}

} // namespace

class TestPostgresEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void statementTexts_data();
    void statementTexts();
    void connects_data();
    void connects();
    void parametersAreValuesNotSql();
    void valuesComeBackAsTheEmbeddedEngineGivesThem();
    void binaryValuesReadAsTheServerWritesThem_data();
    void binaryValuesReadAsTheServerWritesThem();
    void datesReadInIsoWhateverTheServersDateStyle();
    void zonedTimesReadAsLocalDateTimes_data();
    void zonedTimesReadAsLocalDateTimes();
    void valuesThatCannotBeRepresentedFail_data();
    void valuesThatCannotBeRepresentedFail();
    void executeRunsEveryStatementAndCountsChanges();
    void preparedCommandRunsAgain();
    void transactionRollsBack();
    void failedStatementRollsBackToItsSavepoint();
    void failuresAreMapped_data();
    void failuresAreMapped();
    void statementPastItsTimeLimitIsCancelled();
    void keysetReadsBlocksOfBoundedSize();
    void unreadRowsWaitOnTheServer();
    void anotherStatementFinishesAnOpenCursor();
    void fieldsDescribeTheirOrigin_data();
    void fieldsDescribeTheirOrigin();
    void writesByOriginNamesRoundTrip();
    void stoppedServerEndsTheSessionAndAStartReconnects();
    void sessionEndedDuringAStatementClosesAndTheNextReconnects_data();
    void sessionEndedDuringAStatementClosesAndTheNextReconnects();

private:
    std::unique_ptr<test_support::LocalPostgres> server_;
    // Declared after server_, so it is destroyed first, while the server is still there to close
    // the session with.
    std::unique_ptr<Connection> connection_;
};

void TestPostgresEngine::initTestCase() {
    try {
        server_ = std::make_unique<test_support::LocalPostgres>(
            test_support::LocalPostgres::Options{u"vevuvevod"_qs, kPassword, false});
        // CREATE DATABASE has to run from another database, here postgres, since connection_ can't
        // reach Orsel_Person before it exists.
        server_->execute(u"CREATE DATABASE \"Orsel_Person\""_qs, u"postgres"_qs);
    } catch (const os::Error& error) {
        QFAIL(qPrintable(error.message()));
    }
    // Only constructed here; the first execute in init opens it. The same opening on demand brings
    // the session back in the last test.
    connection_ = std::make_unique<Connection>(server_->engineConnectionString(kDatabase));
}

void TestPostgresEngine::init() {
    // The table child refers to t and so must be dropped first. Many expected counts rest on these
    // three rows, such as 3 for an UPDATE without WHERE, and only row 2 has a note. The
    // constraints are left unnamed, so the server names them t_name_key and child_k_fkey, as the
    // expected messages in failuresAreMapped_data spell out.
    connection_->execute(QStringLiteral(
        "DROP TABLE IF EXISTS child; DROP TABLE IF EXISTS t; "
        "CREATE TABLE t (k INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL UNIQUE, note TEXT);"
        "CREATE TABLE child (id INTEGER PRIMARY KEY, k INTEGER REFERENCES t(k));"
        "INSERT INTO t VALUES (1, 'one', NULL), (2, 'two', 'x'), (3, 'three', NULL);"));
}

// Each row gives a text, the statements it must split into with ?n rewritten as $n, and for each
// statement its parameter count, which is the highest number in use and not the number of markers.
// In the first row ?1 appears twice, and the count is still 2.
void TestPostgresEngine::statementTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QList<int>>("parameterCounts");
    QTest::newRow("numbered") << "SELECT ?1, ?2 + ?1" << QStringList{"SELECT $1, $2 + $1"}
                              << QList<int>{2};
    // The first bare marker becomes $1. After ?3 the highest number is 3, so the next bare one
    // becomes $4. The count is 4 although $2 never occurs.
    QTest::newRow("bare, numbered after the highest")
        << "UPDATE t SET a = ?, b = ?3, c = ?" << QStringList{"UPDATE t SET a = $1, b = $3, c = $4"}
        << QList<int>{4};
    // The doubled quote does not end the literal, so the second question mark is still inside it
    // and only ?1 is rewritten.
    QTest::newRow("in a literal") << "SELECT 'a?1''?', ?1" << QStringList{"SELECT 'a?1''?', $1"}
                                  << QList<int>{1};
    QTest::newRow("in a quoted identifier")
        << "SELECT \"x?\"\"?1\" FROM t WHERE k = ?"
        << QStringList{"SELECT \"x?\"\"?1\" FROM t WHERE k = $1"} << QList<int>{1};
    // Neither the marker nor the semicolon in the comment counts, so this stays one statement, and
    // the comment is passed on unchanged.
    QTest::newRow("in a line comment")
        << "SELECT ?1 -- why?2;\n, 2" << QStringList{"SELECT $1 -- why?2;\n, 2"} << QList<int>{1};
    // PostgreSQL lets block comments nest. The first closing mark ends only the inner comment, so
    // c? is still commented out.
    QTest::newRow("in nested block comments")
        << "SELECT /* a? /* b?; */ c? */ ?" << QStringList{"SELECT /* a? /* b?; */ c? */ $1"}
        << QList<int>{1};
    // A dollar-quoted text ends only at its own tag, so the $$ inside $f$ opens and closes
    // nothing.
    QTest::newRow("in dollar quotes")
        << "SELECT $$?1;$$, $f$ it's ?; $$ $f$, ?"
        << QStringList{"SELECT $$?1;$$, $f$ it's ?; $$ $f$, $1"} << QList<int>{1};
    // In an E string the backslash escapes the quote after it, so the literal runs on to the next
    // quote and hides the marker and the semicolon.
    QTest::newRow("escape string")
        << "SELECT E'\\'?;', ?" << QStringList{"SELECT E'\\'?;', $1"} << QList<int>{1};
    // In a plain literal the backslash is an ordinary character, so the quote right after it ends
    // the text and the marker that follows is a real one.
    QTest::newRow("backslash in a plain literal")
        << "SELECT 'a\\', ?" << QStringList{"SELECT 'a\\', $1"} << QList<int>{1};
    // Parameters already written as $n are kept and counted: $2 raises the count to 2 beside the
    // rewritten ?1.
    QTest::newRow("written the server's way")
        << "SELECT $2, ?1" << QStringList{"SELECT $2, $1"} << QList<int>{2};
    QTest::newRow("dollar inside a name")
        << "SELECT a$b, ?" << QStringList{"SELECT a$b, $1"} << QList<int>{1};
    // Numbering starts again at 1 in each statement. The empty statement between the two
    // semicolons and the closing comment produce no entry.
    QTest::newRow("several statements, each numbered")
        << "INSERT INTO t VALUES (?1); UPDATE t SET a = ? ;;  -- end\n"
        << QStringList{"INSERT INTO t VALUES ($1)", "UPDATE t SET a = $1"} << QList<int>{1, 1};
    // PostgreSQL has no IMMEDIATE, EXCLUSIVE or DEFERRED after BEGIN, so each form is cut down to
    // a plain BEGIN, whatever its letter case.
    QTest::newRow("begin that takes its locks at once")
        << "begin immediate; BEGIN EXCLUSIVE TRANSACTION; BEGIN DEFERRED"
        << QStringList{"BEGIN", "BEGIN", "BEGIN"} << QList<int>{0, 0, 0};
    QTest::newRow("blanks and comments only")
        << "  -- nothing\n /* here */ ;" << QStringList{} << QList<int>{};
}

void TestPostgresEngine::statementTexts() {
    QFETCH(QString, text);
    QFETCH(QStringList, statements);
    QFETCH(QList<int>, parameterCounts);
    QStringList sql;
    QList<int> counts;
    // A pure text conversion, so nothing in this loop reaches the server. Comparing the full lists
    // also catches a statement too many or too few.
    for (const engine::postgres::StatementText& s : engine::postgres::statementsOf(text)) {
        sql << s.sql;
        counts << s.parameterCount;
    }
    QCOMPARE(sql, statements);
    QCOMPARE(counts, parameterCounts);
}

void TestPostgresEngine::connects_data() {
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("serverThere");
    // Kept as int because ErrorCode has no value for success here; connects casts it back when it
    // isn't negative.
    QTest::addColumn<int>("code"); // -1: connects
    QTest::addColumn<QString>("databaseName");
    QTest::newRow("database") << kDatabase << kPassword << true << -1 << kDatabase;
    // The name reported must stay master, as the caller asked, and not turn into the name of a
    // database on the server.
    QTest::newRow("master is the maintenance database")
        << "master" << kPassword << true << -1 << "master";
    QTest::newRow("wrong password")
        << kDatabase << "wrong" << true << int(ErrorCode::LoginFailed) << "";
    QTest::newRow("missing catalog")
        << "Nowhere" << kPassword << true << int(ErrorCode::DatabaseMissing) << "";
    QTest::newRow("no server") << kDatabase << kPassword << false << int(ErrorCode::ServiceStopped)
                               << "";
}

void TestPostgresEngine::connects() {
    QFETCH(QString, catalog);
    QFETCH(QString, password);
    QFETCH(bool, serverThere);
    QFETCH(int, code);
    QFETCH(QString, databaseName);
    QString text = server_->engineConnectionString(catalog, password);
    // Only the port changes, to one where nothing listens. Catalog and password remain right, so
    // the failure can come only from the absent server.
    if (!serverThere)
        text.replace(QString::number(server_->port()),
                     QString::number(test_support::LocalPostgres::unusedPort()));
    Connection connection(text);
    connection.setConnectionTimeout(10);
    std::optional<ErrorCode> failed;
    QString message;
    try {
        connection.open();
    } catch (const EngineError& e) {
        failed = e.code();
        message = e.message();
    }
    if (code < 0) {
        QVERIFY2(!failed, qPrintable(message));
        QCOMPARE(connection.databaseName(), databaseName);
    } else {
        // Comparing optionals covers both ways to go wrong: another code, and no failure at all,
        // since an empty optional equals no code.
        QVERIFY2(failed == std::optional<ErrorCode>(ErrorCode(code)), qPrintable(message));
        QVERIFY(!connection.isOpen());
    }
}

void TestPostgresEngine::parametersAreValuesNotSql() {
    // The text mixes a quote, marker look-alikes of both kinds, a comment start and a DROP TABLE.
    // Pasted into the SQL, any of these would change the statement; sent as a value, the text must
    // come back character for character.
    const QString tricky = QStringLiteral("it's ?1 -- \"not\" $1 sql'); DROP TABLE t; --");
    Command insert(*connection_);
    insert.setCommandText(QStringLiteral("INSERT INTO t (k, name, note) VALUES (?1, ?2, ?3)"));
    insert.setParameters({9, QStringLiteral("nine"), tricky});
    QCOMPARE(insert.execute(), 1);
    Query query(*connection_);
    // Bare markers take the values in order, so here the note comes first and the key second, the
    // reverse of the columns in the insert.
    query.setSql(QStringLiteral("SELECT note FROM t WHERE note = ? AND k = ?"));
    query.setParameters({tricky, 9});
    query.open();
    QVERIFY(!query.eof());
    QCOMPARE(query.value(0).toString(), tricky);
}

void TestPostgresEngine::valuesComeBackAsTheEmbeddedEngineGivesThem() {
    connection_->execute(QStringLiteral(
        "DROP TABLE IF EXISTS v; CREATE TABLE v (b BOOLEAN, d BYTEA, w TIMESTAMP, r FLOAT8, "
        "n NUMERIC(10, 2), z TEXT)"));
    // The length is passed because the first byte is zero, where a C string would end. The seven
    // bytes are 00, 01, ff, a quote, a question mark, a backslash and an x.
    const QByteArray bytes("\0\x01\xff'?\\x", 7);
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 6, 789));
    Command insert(*connection_);
    insert.setCommandText(QStringLiteral("INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    // NUMERIC is given its value as text, and the empty QVariant at the end is stored as NULL.
    insert.setParameters({true, bytes, when, 2.5, QStringLiteral("12.34"), QVariant()});
    QCOMPARE(insert.execute(), 1);
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT b, d, w, r, n, z FROM v"));
    query.open();
    QVERIFY(!query.eof());
    // The view shows a boolean as an integer, while value() compares equal to true.
    QCOMPARE(query.view(0).kind, engine::ValueView::Kind::Integer);
    QCOMPARE(query.value(0), QVariant(true));
    QCOMPARE(query.view(1).kind, engine::ValueView::Kind::Blob);
    QCOMPARE(query.value(1).toByteArray(), bytes);
    // Timestamps arrive as ISO text, with the fraction only as long as needed: 789 milliseconds
    // read as .789.
    QCOMPARE(query.view(2).kind, engine::ValueView::Kind::Text);
    QCOMPARE(query.value(2).toString(), u"2024-02-29 13:45:06.789"_qs);
    QCOMPARE(query.view(3).kind, engine::ValueView::Kind::Float);
    QCOMPARE(query.value(3).toDouble(), 2.5);
    QCOMPARE(query.value(4).toDouble(), 12.34);
    QVERIFY(query.isNull(5));
}

// Results of these types come in binary form; each value must read as it does in the text form,
// which a json column beside it asks for.
void TestPostgresEngine::binaryValuesReadAsTheServerWritesThem_data() {
    QTest::addColumn<QString>("value");
    const char* const values[] = {
        "true",
        "false",
        "(-32768)::int2",
        "(-2147483648)::int4",
        "4294967295::oid",
        "(-9223372036854775808)::int8",
        "9223372036854775807::int8",
        "(-0.1)::float8",
        "1e300::float8",
        "0::numeric",
        "(-1.50)::numeric",
        "12.3400::numeric",
        "9999.9999::numeric",
        "10000::numeric",
        "(-0.0001)::numeric",
        "0.000012::numeric",
        "1e-20::numeric",
        "123456789012345678901234567890.123456789::numeric",
        "1e300::numeric",
        "0.1::numeric(10, 4)",
        "'NaN'::numeric",
        "'Infinity'::numeric",
        "'-Infinity'::numeric",
        "'name'::name",
        "'a'::char(3)",
        "'\u6c49\u5b57'::varchar(5)",
        "''::text",
        "'\\x00ff27'::bytea",
        "date '2000-01-01'",
        "date '1999-12-31'",
        "date '2024-02-29'",
        "date '1970-01-01'",
        "date '0001-01-01'",
        "date '0001-12-31 BC'",
        "date '4713-01-01 BC'",
        "date '5874897-12-31'",
        "date 'infinity'",
        "date '-infinity'",
        "time '00:00:00'",
        "time '23:59:59.999999'",
        "time '24:00:00'",
        "time '12:30:00.5'",
        "timestamp '2000-01-01 00:00:00'",
        "timestamp '1999-12-31 23:59:59.000001'",
        "timestamp '1900-02-28 12:00:00.12'",
        "timestamp '0044-03-15 10:00:00 BC'",
        "timestamp '294276-12-31 23:59:59.999999'",
        "timestamp '4713-01-01 00:00:00 BC'",
        "timestamp 'infinity'",
        "timestamp '-infinity'",
        "NULL::int4",
        "NULL::text",
        "''::bytea",
        "NULL::bytea",
        "NULL::timestamp",
    };
    for (const char* value : values)
        QTest::newRow(value) << QString::fromUtf8(value);
}

void TestPostgresEngine::binaryValuesReadAsTheServerWritesThem() {
    QFETCH(QString, value);
    Query binary(*connection_);
    binary.setSql(u"SELECT %1"_qs.arg(value));
    binary.open();
    Query text(*connection_);
    text.setSql(u"SELECT %1, '1'::json"_qs.arg(value));
    text.open();
    QCOMPARE(binary.view(0).kind, text.view(0).kind);
    // Reals to the bit, NaN too.
    if (text.view(0).kind == engine::ValueView::Kind::Float)
        QCOMPARE(std::bit_cast<quint64>(binary.view(0).real),
                 std::bit_cast<quint64>(text.view(0).real));
    else
        QCOMPARE(binary.value(0), text.value(0));
}

void TestPostgresEngine::datesReadInIsoWhateverTheServersDateStyle() {
    const auto setDateStyle = [this](const QString& clause) {
        server_->execute(u"ALTER DATABASE \"Orsel_Person\" "_qs + clause, u"postgres"_qs);
    };
    setDateStyle(u"SET DateStyle = 'German'"_qs);
    const auto reset = qScopeGuard([&] { setDateStyle(u"RESET DateStyle"_qs); });
    Connection german(server_->engineConnectionString(kDatabase));
    Query query(german);
    query.setSql(u"SELECT timestamp '2024-02-29 13:45:06', '1'::json"_qs);
    query.open();
    QCOMPARE(query.value(0).toString(), u"2024-02-29 13:45:06"_qs);
}

// A timestamp with time zone reads as the date and time it is in this process's time zone,
// whatever the session's own zone; now() among them.
void TestPostgresEngine::zonedTimesReadAsLocalDateTimes_data() {
    QTest::addColumn<QString>("sessionZone");
    QTest::newRow("UTC") << "UTC";
    QTest::newRow("half an hour ahead") << "Asia/Kolkata";
    QTest::newRow("behind") << "America/St_Johns";
}

void TestPostgresEngine::zonedTimesReadAsLocalDateTimes() {
    QFETCH(QString, sessionZone);
    // This process's own zone is neither UTC nor the session's.
    const QByteArray zone = qgetenv("TZ");
    const bool zoneWasSet = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Asia/Shanghai");
    const auto restoreZone = qScopeGuard([&] {
        if (zoneWasSet)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
    });
    QCOMPARE(QDateTime(QDate(2024, 2, 29), QTime(13, 45), Qt::UTC).toLocalTime().time(),
             QTime(21, 45));
    Connection zoned(server_->engineConnectionString(kDatabase));
    zoned.execute(u"SET TimeZone = '"_qs + sessionZone + u"'"_qs);
    Query query(zoned);
    query.setSql(u"SELECT timestamptz '2024-02-29 13:45:06.789+00', "
                 u"timestamptz '2024-07-01 00:00:00+00', now(), now() AT TIME ZONE 'UTC'"_qs);
    query.open();
    const auto local = [](const QDateTime& utc, const QString& format) {
        return utc.toLocalTime().toString(format);
    };
    QCOMPARE(query.fields().at(0).type, FieldType::DateTime);
    QCOMPARE(query.value(0).toString(),
             local(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 6, 789), Qt::UTC),
                   u"yyyy-MM-dd HH:mm:ss.zzz"_qs));
    QCOMPARE(query.value(1).toString(),
             local(QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::UTC), u"yyyy-MM-dd HH:mm:ss"_qs));
    QVERIFY(!query.isNull(2));
    const QDateTime nowUtc =
        QDateTime::fromString(query.value(3).toString().left(23), u"yyyy-MM-dd HH:mm:ss.zzz"_qs);
    QVERIFY(nowUtc.isValid());
    // A time of whole seconds is written without its milliseconds.
    const QString nowFormat =
        nowUtc.time().msec() == 0 ? u"yyyy-MM-dd HH:mm:ss"_qs : u"yyyy-MM-dd HH:mm:ss.zzz"_qs;
    QCOMPARE(query.value(2).toString().left(23),
             local(QDateTime(nowUtc.date(), nowUtc.time(), Qt::UTC), nowFormat));
}

// A value that the engine cannot represent fails the statement: it never arrives as 0 or NULL,
// and the session goes on.
void TestPostgresEngine::valuesThatCannotBeRepresentedFail_data() {
    QTest::addColumn<QString>("select");
    QTest::newRow("numeric beyond a double") << "SELECT 2e308";
    QTest::newRow("negative numeric beyond a double") << "SELECT -2e308, 1";
    QTest::newRow("zoned infinity") << "SELECT timestamptz 'infinity'";
    QTest::newRow("zoned date before the era") << "SELECT timestamptz '0044-03-15 12:00+00 BC'";
    QTest::newRow("in a later row")
        << "SELECT v FROM (VALUES (1::numeric), (2e308::numeric)) AS r(v)";
}

void TestPostgresEngine::valuesThatCannotBeRepresentedFail() {
    QFETCH(QString, select);
    Query query(*connection_);
    query.setSql(select);
    QStringList read;
    try {
        for (query.open(); !query.eof(); query.next())
            read << query.value(0).toString();
        QFAIL(qPrintable(u"read as "_qs + read.join(u',')));
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::StatementFailed);
        QVERIFY2(e.message().contains(u"cannot be represented"_qs), qPrintable(e.message()));
    }
    Query next(*connection_);
    next.setSql(u"SELECT 1.5::float8"_qs);
    next.open();
    QCOMPARE(next.value(0).toDouble(), 1.5);
}

void TestPostgresEngine::executeRunsEveryStatementAndCountsChanges() {
    Command command(*connection_);
    command.setCommandText(QStringLiteral(
        "INSERT INTO t (k, name) VALUES (?1, ?2); UPDATE t SET note = 'y' WHERE k >= ?1 "
        "OR k = 1; SELECT * FROM t"));
    command.setParameters({7, QStringLiteral("seven")});
    // The insert changes one row and the update two, k = 7 and k = 1, which makes 3. The rows that
    // the SELECT returns are not added. Both statements share one parameter list, and the second
    // uses only its first value.
    QCOMPARE(command.execute(), 3);
    // Deletes the rows 1 and 7 that the update marked, which confirms that both earlier statements
    // took effect.
    QCOMPARE(connection_->execute(QStringLiteral("DELETE FROM t WHERE note = 'y'")), 2);
}

void TestPostgresEngine::preparedCommandRunsAgain() {
    Command command(*connection_);
    // The command stays prepared over three runs with new parameters. Each run must report only
    // its own single row, and the notes 10, 20 and 30 add up to 60, so no run used the values of
    // an earlier one.
    command.setPrepared(true);
    command.setCommandText(QStringLiteral("UPDATE t SET note = ?2 WHERE k = ?1"));
    for (int k = 1; k <= 3; ++k) {
        command.setParameters({k, QString::number(k * 10)});
        QCOMPARE(command.execute(), 1);
    }
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT sum(CAST(note AS INTEGER)) FROM t"));
    query.open();
    QCOMPARE(query.asInteger(0), 60);
}

void TestPostgresEngine::transactionRollsBack() {
    // Begun by statement text and ended by the rollback method, so the connection must work with a
    // transaction it was not asked to begin by a call. The delete of all three rows is undone; the
    // second transaction then removes one for good, leaving 2.
    connection_->execute(QStringLiteral("BEGIN IMMEDIATE"));
    connection_->execute(QStringLiteral("DELETE FROM t"));
    connection_->rollback();
    connection_->beginTransaction();
    connection_->execute(QStringLiteral("DELETE FROM t WHERE k = 1"));
    connection_->commit();
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT count(*) FROM t"));
    query.open();
    QCOMPARE(query.asInteger(0), 2);
}

// How apply writes each record: a failed statement leaves the transaction failed until it rolls
// back to the record's savepoint, after which the transaction goes on.
void TestPostgresEngine::failedStatementRollsBackToItsSavepoint() {
    connection_->execute(QStringLiteral("BEGIN IMMEDIATE"));
    connection_->execute(QStringLiteral("SAVEPOINT apply_record"));
    // Key 1 is taken, so this insert breaks the primary key and puts the whole transaction into
    // the failed state.
    QCOMPARE(failureOf(*connection_, QStringLiteral("INSERT INTO t (k, name) VALUES (1, 'x')")),
             std::optional<ErrorCode>(ErrorCode::ConstraintViolated));
    // The statement is valid on its own; it is refused because PostgreSQL accepts nothing but a
    // rollback in a failed transaction.
    QCOMPARE(failureOf(*connection_, QStringLiteral("UPDATE t SET note = 'a'")),
             std::optional<ErrorCode>(ErrorCode::StatementFailed));
    connection_->execute(QStringLiteral("ROLLBACK TO apply_record"));
    // ROLLBACK TO keeps the savepoint itself, so it still has to be released before the
    // transaction goes on.
    connection_->execute(QStringLiteral("RELEASE apply_record"));
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = 'b' WHERE k = 1")), 1);
    connection_->commit();
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT note FROM t WHERE k = 1"));
    query.open();
    QCOMPARE(query.value(0).toString(), u"b"_qs);
}

// The messages must match the server's own English wording exactly, without any prefix such as a
// severity or a code.
void TestPostgresEngine::failuresAreMapped_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<ErrorCode>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("syntax") << "SELEC 1" << ErrorCode::StatementInvalid
                            << "syntax error at or near \"SELEC\"";
    QTest::newRow("unknown table") << "SELECT * FROM nowhere" << ErrorCode::StatementInvalid
                                   << "relation \"nowhere\" does not exist";
    QTest::newRow("unique") << "INSERT INTO t (k, name) VALUES (9, 'one')"
                            << ErrorCode::ConstraintViolated
                            << "duplicate key value violates unique constraint \"t_name_key\"";
    QTest::newRow("not null") << "INSERT INTO t (k) VALUES (9)" << ErrorCode::ConstraintViolated
                              << "null value in column \"name\" of relation \"t\" violates "
                                 "not-null constraint";
    QTest::newRow("foreign key")
        << "INSERT INTO child VALUES (1, 99)" << ErrorCode::ConstraintViolated
        << "insert or update on table \"child\" violates foreign key constraint \"child_k_fkey\"";
    // The error of a later statement is reported like that of a first one, even though the text
    // begins with a valid update.
    QTest::newRow("second statement fails")
        << "UPDATE t SET note = 'z'; SELEC 1" << ErrorCode::StatementInvalid
        << "syntax error at or near \"SELEC\"";
    // k - k is zero on every row, so the text parses well and fails only while running. That makes
    // it StatementFailed and not StatementInvalid.
    QTest::newRow("other failure")
        << "SELECT 1 / (k - k) FROM t" << ErrorCode::StatementFailed << "division by zero";
    // PostgreSQL accepts an empty query without complaint, so this error and its message are the
    // engine's own. The next row shows that blanks, comments and a lone semicolon count as empty
    // too.
    QTest::newRow("empty") << "" << ErrorCode::StatementInvalid << "The statement is empty.";
    QTest::newRow("blanks, comments and a semicolon")
        << "  -- nothing\n /* here */ ;" << ErrorCode::StatementInvalid
        << "The statement is empty.";
}

void TestPostgresEngine::failuresAreMapped() {
    QFETCH(QString, statement);
    QFETCH(ErrorCode, code);
    QFETCH(QString, message);
    QString said;
    QCOMPARE(failureOf(*connection_, statement, &said), std::optional<ErrorCode>(code));
    QCOMPARE(said, message);
    // The connection goes on working after a failed statement.
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = note")), 3);
}

void TestPostgresEngine::statementPastItsTimeLimitIsCancelled() {
    Command command(*connection_);
    command.setCommandText(QStringLiteral("SELECT pg_sleep(60)"));
    // Far shorter than the sleep of 60 seconds, so the test ends soon after the limit if
    // cancelling works.
    command.setCommandTimeout(1);
    try {
        command.execute();
        QFAIL("the statement ran to its end");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::Timeout);
        QCOMPARE(e.message(), u"Query timeout expired"_qs);
    }
    // Only the statement is given up, not the session. The update that follows would fail if the
    // cancel request reached a later statement.
    QVERIFY(connection_->isOpen());
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = note")), 3);
}

void TestPostgresEngine::keysetReadsBlocksOfBoundedSize() {
    constexpr int kRows = 100000;
    constexpr int kBlock = 1000;
    connection_->execute(QStringLiteral("DROP TABLE IF EXISTS big; CREATE TABLE big AS SELECT i, "
                                        "repeat('x', 100) AS pad FROM generate_series(1, %1) i")
                             .arg(kRows));
    const std::unique_ptr<engine::detail::Session> session = engine::detail::openSession(
        server_->engineConnectionString(kDatabase), 10, engine::detail::SessionUse::Client);
    session->beginStatement(0);
    const std::shared_ptr<engine::detail::Cursor> cursor =
        session->compile(QStringLiteral("SELECT i FROM big ORDER BY i"));
    cursor->bind({});
    qint64 expected = 1;
    do {
        session->beginFetch(0);
        cursor->rows().clearRows();
        cursor->fetch(*session, kBlock);
        QVERIFY(cursor->rows().rowCount() <= kBlock);
        for (qsizetype row = 0; row < cursor->rows().rowCount(); ++row)
            QCOMPARE(cursor->rows().value(row, 0).integer, expected++);
    } while (cursor->active());
    QCOMPARE(expected, kRows + 1);
}

// Rows not yet asked for stay with the server, which waits to send them: a reader of a few blocks
// of a large result holds no more than those blocks, whatever the result's size.
void TestPostgresEngine::unreadRowsWaitOnTheServer() {
    connection_->execute(
        QStringLiteral("DROP TABLE IF EXISTS big; CREATE TABLE big AS SELECT i, "
                       "repeat('x', 200) AS pad FROM generate_series(1, 300000) i"));
    Query pid(*connection_);
    pid.setSql(u"SELECT pg_backend_pid()"_qs);
    pid.open();
    const qint64 backend = pid.asInteger(0);
    pid.close();
    Query query(*connection_);
    query.setSql(u"SELECT i, pad FROM big ORDER BY i"_qs);
    query.setCacheSize(100);
    query.open();
    for (int row = 1; row <= 5000; ++row) {
        QCOMPARE(query.asInteger(0), row);
        query.next();
    }
    // The login sees what the client's session waits for.
    Connection observer(server_->engineConnectionString(kDatabase));
    observer.setAdministrationAllowed(true);
    Query waiting(observer);
    waiting.setSql(u"SELECT wait_event FROM pg_stat_activity WHERE pid = ?"_qs);
    waiting.setParameters({backend});
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            waiting.close();
            waiting.open();
            return waiting.value(0).toString() == u"ClientWrite"_qs;
        }(),
        10000);
}

void TestPostgresEngine::anotherStatementFinishesAnOpenCursor() {
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT k FROM t ORDER BY k"));
    // With a cache of one row, rows 2 and 3 are still unread when the DELETE comes. The engine
    // must collect them before it runs that statement, so the loop still sees 1, 2 and 3 although
    // two of them are gone from the table.
    query.setCacheSize(1);
    query.open();
    QCOMPARE(query.asInteger(0), 1);
    QCOMPARE(connection_->execute(QStringLiteral("DELETE FROM t WHERE k > 1")), 2);
    QList<qint64> seen;
    for (; !query.eof(); query.next())
        seen << query.asInteger(0);
    QCOMPARE(seen, (QList<qint64>{1, 2, 3}));
}

// Size is the character limit for varchar, the byte width for types of fixed width, and 0 for text
// and bytea, which have no limit. Names come back in lower case because the table is declared
// without quotes.
void TestPostgresEngine::fieldsDescribeTheirOrigin_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("nullable");
    QTest::addColumn<bool>("primaryKey");
    QTest::addColumn<QString>("originTable");
    QTest::addColumn<QString>("originColumn");
    QTest::newRow("integer key") << 0 << "id" << FieldType::Integer << 4 << false << true << "f"
                                 << "id";
    QTest::newRow("varchar(20)") << 1 << "name" << FieldType::Text << 20 << false << false << "f"
                                 << "name";
    // The field goes by its alias, remark, while the origin still names the real column, note.
    QTest::newRow("text, renamed") << 2 << "remark" << FieldType::Text << 0 << true << false << "f"
                                   << "note";
    QTest::newRow("boolean") << 3 << "flag" << FieldType::Boolean << 1 << true << false << "f"
                             << "flag";
    QTest::newRow("smallint") << 4 << "small" << FieldType::Integer << 2 << true << false << "f"
                              << "small";
    QTest::newRow("bigint") << 5 << "big" << FieldType::Integer << 8 << true << false << "f"
                            << "big";
    QTest::newRow("double") << 6 << "price" << FieldType::Float << 8 << true << false << "f"
                            << "price";
    QTest::newRow("timestamp") << 7 << "born" << FieldType::DateTime << 8 << true << false << "f"
                               << "born";
    QTest::newRow("bytea") << 8 << "data" << FieldType::Blob << 0 << true << false << "f"
                           << "data";
    // Both columns of a composite key are marked as primary key, and neither is nullable although
    // the declaration does not say NOT NULL.
    QTest::newRow("second key column")
        << 9 << "part" << FieldType::Integer << 4 << false << true << "f"
        << "part";
    // An expression has no origin, so table and column are empty, and it counts as nullable even
    // though it is built on a key column.
    QTest::newRow("computed") << 10 << "computed" << FieldType::Integer << 4 << true << false << ""
                              << "";
}

void TestPostgresEngine::fieldsDescribeTheirOrigin() {
    QFETCH(int, column);
    QFETCH(QString, name);
    QFETCH(FieldType, type);
    QFETCH(int, size);
    QFETCH(bool, nullable);
    QFETCH(bool, primaryKey);
    QFETCH(QString, originTable);
    QFETCH(QString, originColumn);
    connection_->execute(QStringLiteral(
        "DROP TABLE IF EXISTS F; CREATE TABLE F (Id INTEGER, Name VARCHAR(20) NOT NULL, "
        "Note TEXT, Flag BOOLEAN, Small SMALLINT, Big BIGINT, Price FLOAT8, Born TIMESTAMP, "
        "Data BYTEA, Part INTEGER, PRIMARY KEY (Id, Part))"));
    Query query(*connection_);
    query.setSql(QStringLiteral("SELECT Id, Name, Note AS Remark, Flag, Small, Big, Price, Born, "
                                "Data, Part, Id + 1 AS Computed FROM F"));
    query.open();
    // The table is empty, so the field descriptions must come from the result's metadata and not
    // from any row.
    QVERIFY(query.eof());
    const Field f = query.fields().at(column);
    QCOMPARE(f.name, name);
    QCOMPARE(f.type, type);
    QCOMPARE(f.size, size);
    QCOMPARE(f.nullable, nullable);
    QCOMPARE(f.primaryKey, primaryKey);
    QCOMPARE(f.originTable, originTable);
    QCOMPARE(f.originColumn, originColumn);
}

// Writes built from the origins quote the names, as apply does: the lower-case names from the
// catalog find the columns of a table declared without quotes.
void TestPostgresEngine::writesByOriginNamesRoundTrip() {
    Query query(*connection_);
    // T and K are typed in capitals, but the fields report t and k. Only these lower-case names
    // work inside quotes; a quoted "T" would not be found.
    query.setSql(QStringLiteral("SELECT K, Name FROM T WHERE K = 2"));
    query.open();
    const QList<Field> fields = query.fields();
    const auto quoted = [](const QString& name) { return u'"' + name + u'"'; };
    Command update(*connection_);
    update.setCommandText(u"UPDATE "_qs + quoted(fields[1].originTable) + u" SET "_qs +
                          quoted(fields[1].originColumn) + u" = ?1 WHERE "_qs +
                          quoted(fields[0].originColumn) + u" = ?2"_qs);
    // The new text is parameter 1 and the key parameter 2. Exactly one changed row shows that the
    // quoted names found the table and both columns.
    update.setParameters({QStringLiteral("deux"), 2});
    QCOMPARE(update.execute(), 1);
}

void TestPostgresEngine::stoppedServerEndsTheSessionAndAStartReconnects() {
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = note")), 3);
    server_->stop();
    // The loss is noticed only when a statement is sent; it then fails with ServiceStopped and
    // leaves the connection closed.
    QCOMPARE(failureOf(*connection_, QStringLiteral("UPDATE t SET note = note")),
             std::optional<ErrorCode>(ErrorCode::ServiceStopped));
    QVERIFY(!connection_->isOpen());
    server_->start();
    // No open call is needed: execute connects again by itself, and the three rows from init are
    // still there after the restart. This test stands last, since a failure before start() would
    // leave later ones without a server.
    QCOMPARE(connection_->execute(QStringLiteral("UPDATE t SET note = note")), 3);
}

void TestPostgresEngine::sessionEndedDuringAStatementClosesAndTheNextReconnects_data() {
    QTest::addColumn<bool>("asQuery");
    QTest::addColumn<bool>("readToTheEnd");
    QTest::newRow("command") << false << false;
    QTest::newRow("query read to its end") << true << true;
    QTest::newRow("query closed in its rows") << true << false;
}

// The server ends the session while the statement runs, so the statement began on a live
// connection and finds it lost only in its results (a query perhaps only as it reads on, or as
// its rest is discarded when it closes): that fails alone, and the next statement reconnects.
void TestPostgresEngine::sessionEndedDuringAStatementClosesAndTheNextReconnects() {
    QFETCH(bool, asQuery);
    QFETCH(bool, readToTheEnd);
    const QString endingItsSession =
        QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())");
    // The login may end its own backend; a client's session may not (its role is the group's).
    Connection own(server_->engineConnectionString(kDatabase));
    own.setAdministrationAllowed(true);
    try {
        if (asQuery) {
            Query query(own);
            query.setSql(endingItsSession);
            query.open();
            while (readToTheEnd && !query.eof())
                query.next();
        } else {
            own.execute(endingItsSession);
        }
        if (readToTheEnd || !asQuery)
            QFAIL("the statement outlived its session");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::ServiceStopped);
    }
    QVERIFY(!own.isOpen());
    QCOMPARE(own.execute(QStringLiteral("UPDATE t SET note = note")), 3);
}

QTEST_GUILESS_MAIN(TestPostgresEngine)
#include "tst_postgres_engine.moc"
