// Connections that ended are kept open a while for the next session: what one session does to its
// connection never reaches the next, and other processes get the database back by themselves.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine_fixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <memory>

using engine::Command;
using engine::Connection;
using engine::Query;

namespace {

const QString kDatabase = QStringLiteral("Orsel_Person");

QString firstValue(Connection& connection, const QString& sql) {
    Query query(connection);
    query.setSql(sql);
    query.open();
    return query.value(0).toString();
}

} // namespace

class TestEnginePool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nextSessionStartsClean_data();
    void nextSessionStartsClean();
    void anotherProcessGetsTheDatabaseBack();
    void processEndsWellWithKeptConnections();

private:
    std::unique_ptr<EngineFixture> fixture_;
};

void TestEnginePool::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
}

void TestEnginePool::init() {
    EngineFixture::execute(QStringLiteral("master"), u"CREATE DATABASE "_qs + kDatabase);
    EngineFixture::execute(kDatabase, QStringLiteral("CREATE TABLE t (v TEXT)"));
}

void TestEnginePool::cleanup() {
    fixture_->dropAllDatabases();
}

void TestEnginePool::nextSessionStartsClean_data() {
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");
    QTest::newRow("setting") << u"PRAGMA cache_size = 10"_qs << u"PRAGMA cache_size"_qs
                             << u"-2000"_qs;
    QTest::newRow("setting that cannot be read")
        << u"PRAGMA case_sensitive_like = 1"_qs << u"SELECT 'a' LIKE 'A'"_qs << u"1"_qs;
    QTest::newRow("read-only") << u"PRAGMA query_only = 1"_qs << u"PRAGMA query_only"_qs << u"0"_qs;
    QTest::newRow("temporary table") << u"CREATE TEMP TABLE scratch (x)"_qs
                                     << u"SELECT count(*) FROM temp.sqlite_schema"_qs << u"0"_qs;
    QTest::newRow("temporary view") << u"CREATE TEMP VIEW seen AS SELECT 1"_qs
                                    << u"SELECT count(*) FROM temp.sqlite_schema"_qs << u"0"_qs;
    // Authorised as a trigger of the main schema, it lands in the temporary one.
    QTest::newRow("temporary trigger on a main table by its schema's name")
        << u"CREATE TRIGGER temp.refuse AFTER INSERT ON main.t BEGIN SELECT RAISE(ABORT, 'fired'); "
           u"END"_qs
        << u"SELECT count(*) FROM temp.sqlite_schema"_qs << u"0"_qs;
    QTest::newRow("open transaction") << u"BEGIN; INSERT INTO t VALUES ('uncommitted')"_qs
                                      << u"SELECT count(*) FROM t"_qs << u"0"_qs;
}

void TestEnginePool::nextSessionStartsClean() {
    QFETCH(QString, leftover);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    {
        Connection first(EngineFixture::connectionString(kDatabase));
        first.execute(leftover);
    }
    Connection next(EngineFixture::connectionString(kDatabase));
    QCOMPARE(firstValue(next, probe), expected);
}

void TestEnginePool::anotherProcessGetsTheDatabaseBack() {
    EngineFixture::execute(kDatabase, QStringLiteral("INSERT INTO t VALUES ('a')"));
    // This process keeps its ended connection a while; another process can still drop the
    // database once it has let go, without anything done here.
    QDeadlineTimer patience(20000);
    QString answer;
    while (answer != u"done" && !patience.hasExpired()) {
        QProcess child;
        child.start(QStringLiteral(ENGINE_CHILD),
                    {u"exec"_qs, EngineFixture::connectionString(u"master"_qs),
                     u"DROP DATABASE "_qs + kDatabase});
        QVERIFY(child.waitForFinished(10000));
        answer = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        if (answer != u"done") {
            QVERIFY2(answer.contains(u"in use"_qs), qPrintable(answer));
            QTest::qWait(250);
        }
    }
    QCOMPARE(answer, u"done"_qs);
}

// The child ends with its ended connections still kept: its end closes them, and its output,
// still in the buffer at that moment, is not lost. The C library of the child fills the memory
// that is freed (and keeps none aside unfilled), so that memory used after it was freed at the
// process's end fails at once instead of holding its old content by chance.
void TestEnginePool::processEndsWellWithKeptConnections() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MALLOC_PERTURB_"_qs, u"165"_qs);
    environment.insert(u"GLIBC_TUNABLES"_qs, u"glibc.malloc.tcache_count=0"_qs);
    for (int run = 0; run < 20; ++run) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(ENGINE_CHILD),
                    {u"exec"_qs, EngineFixture::connectionString(kDatabase),
                     u"INSERT INTO t VALUES ('run')"_qs});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("done\n"));
    }
    Connection connection(EngineFixture::connectionString(kDatabase));
    QCOMPARE(firstValue(connection, u"SELECT count(*) FROM t"_qs), u"20"_qs);
}

QTEST_GUILESS_MAIN(TestEnginePool)
#include "tst_engine_pool.moc"
