// A stopped engine has every committed change in its data file and an empty log file, whatever
// was open on the database at the stop, in this process or in another: an idle session, a query
// halfway through its rows, an open transaction. Those sessions end, and fail when next used.
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "engine/read_ahead.h"
#include "engine_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sqlite3.h>
#include <thread>

using engine::Connection;
using engine::Query;

namespace {

const QString kDatabase = QStringLiteral("Orsel_Person");

QString databaseFile(const QString& name) {
    return engine::instanceFolder(engine::kDefaultInstance) + u"/data/"_qs + name;
}

// The rows of t with value v in a copy of the data file alone, as a copy taken after the stop
// sees them; -1 when the copy cannot be read.
int rowsInCopyOfDataFile(const QString& v) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.mdf"));
    if (!dir.isValid() || !QFile::copy(databaseFile(kDatabase + u".mdf"_qs), copy))
        return -1;
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE v = ?1", -1, &stmt, nullptr);
        const QByteArray value = v.toUtf8();
        sqlite3_bind_text(stmt, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

class TestEngineStop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stoppedEngineHoldsEveryChange_data();
    void stoppedEngineHoldsEveryChange();
    void queryOfThisProcessEndsAtTheStop();
    void queryReadingAheadEndsAtTheStop();
    void endingEverySessionInterruptsARunningStatement();

private:
    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineStop::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
}

void TestEngineStop::init() {
    EngineFixture::execute(QStringLiteral("master"), u"CREATE DATABASE "_qs + kDatabase);
    EngineFixture::execute(
        kDatabase, QStringLiteral("CREATE TABLE t (v TEXT);"
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                  "FROM n WHERE i < 200) INSERT INTO t SELECT 'old' FROM n"));
}

void TestEngineStop::cleanup() {
    fixture_->dropAllDatabases();
}

void TestEngineStop::stoppedEngineHoldsEveryChange_data() {
    QTest::addColumn<QStringList>("child"); // what the other process holds open
    QTest::addColumn<bool>("commitFirst");  // else the child is first
    QTest::newRow("idle session") << QStringList{u"hold"_qs} << false;
    QTest::newRow("query halfway through its rows")
        << QStringList{u"read"_qs, u"SELECT v FROM t"_qs} << false;
    QTest::newRow("open transaction")
        << QStringList{u"hold"_qs, u"BEGIN; INSERT INTO t VALUES ('uncommitted')"_qs} << true;
}

void TestEngineStop::stoppedEngineHoldsEveryChange() {
    QFETCH(QStringList, child);
    QFETCH(bool, commitFirst);
    const auto commit = [] {
        EngineFixture::execute(kDatabase, QStringLiteral("INSERT INTO t VALUES ('new'), ('new'), "
                                                         "('new')"));
    };
    if (commitFirst)
        commit();
    QProcess other;
    child.insert(1, EngineFixture::connectionString(kDatabase));
    other.start(QStringLiteral(ENGINE_CHILD), child);
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("open"));
    if (!commitFirst)
        commit();

    fixture_->stopService();

    QCOMPARE(QFileInfo(databaseFile(kDatabase + u"_log.ldf"_qs)).size(), 0);
    QCOMPARE(rowsInCopyOfDataFile(u"new"_qs), 3);
    QCOMPARE(rowsInCopyOfDataFile(u"old"_qs), 200);
    QCOMPARE(rowsInCopyOfDataFile(u"uncommitted"_qs), 0);
    // The other process's session ended with the stop.
    other.write("\n");
    QVERIFY(other.waitForFinished(10000));
    const QString answer = QString::fromUtf8(other.readAll()).trimmed();
    QVERIFY2(answer.contains(u"was ended"_qs), qPrintable(answer));
}

void TestEngineStop::queryOfThisProcessEndsAtTheStop() {
    Connection connection(EngineFixture::connectionString(kDatabase));
    Query query(connection);
    query.setCacheSize(1);
    query.setSql(QStringLiteral("SELECT v FROM t"));
    query.open();
    EngineFixture::execute(kDatabase, QStringLiteral("INSERT INTO t VALUES ('new')"));

    fixture_->stopService();

    QCOMPARE(QFileInfo(databaseFile(kDatabase + u"_log.ldf"_qs)).size(), 0);
    QCOMPARE(rowsInCopyOfDataFile(u"new"_qs), 1);
    try {
        query.next();
        QFAIL("the query read on after the stop");
    } catch (const engine::EngineError& e) {
        QCOMPARE(e.code(), engine::ErrorCode::ServiceStopped);
    }
}

// Reading ahead, the query may still give the one block it read before the stop; reading on from
// there fails as it does without reading ahead.
void TestEngineStop::queryReadingAheadEndsAtTheStop() {
    Connection connection(EngineFixture::connectionString(kDatabase));
    Query query(connection);
    query.setCacheSize(1);
    query.setSql(QStringLiteral("SELECT v FROM t"));
    query.open();
    engine::ReadAhead ahead(query);

    fixture_->stopService();

    QCOMPARE(QFileInfo(databaseFile(kDatabase + u"_log.ldf"_qs)).size(), 0);
    int rowsAfterTheStop = 0;
    try {
        for (query.next(); !query.eof(); query.next())
            ++rowsAfterTheStop;
        QFAIL("the query read every row after the stop");
    } catch (const engine::EngineError& e) {
        QCOMPARE(e.code(), engine::ErrorCode::ServiceStopped);
    }
    QVERIFY(rowsAfterTheStop <= 1);
}

// The program's end: a statement that would run on without end is interrupted, and its
// connection is closed. (Should the end come before the statement has begun, the statement fails
// the same way as it begins.)
void TestEngineStop::endingEverySessionInterruptsARunningStatement() {
    QSemaphore opened;
    QString failure;
    bool openAfter = true;
    std::thread client([&] {
        Connection connection(EngineFixture::connectionString(kDatabase));
        connection.setCommandTimeout(0);
        connection.open();
        opened.release();
        try {
            connection.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                                              "i + 1 FROM n) SELECT count(*) FROM n"));
        } catch (const engine::EngineError& error) {
            failure = error.message();
        }
        openAfter = connection.isOpen();
    });
    opened.acquire();

    engine::endEmbeddedSessions();
    client.join();

    QVERIFY2(failure.contains(u"was ended: the server ends"_qs), qPrintable(failure));
    QVERIFY(!openAfter);
}

QTEST_GUILESS_MAIN(TestEngineStop)
#include "tst_engine_stop.moc"
