// A session that holds a write transaction without running a statement for longer than the
// installation's IdleTransactionTimeout is ended and its transaction rolled back, so that the
// other writers of its database go on; its next statement says why, and the one after it runs
// on a new session. On the engine the test runs on.
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine_fixture.h"
#include "os/ini_file.h"
#include "os/system_root.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <memory>

using engine::Connection;
using engine::EngineError;

namespace {

const QString kDatabase = QStringLiteral("Orsel_Person");

QString valueOfRow(Connection& connection) {
    engine::Query query(connection);
    query.setSql(QStringLiteral("SELECT v FROM t WHERE k = 1"));
    query.open();
    return query.value(0).toString();
}

} // namespace

class TestEngineIdleWriter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void idleWriterIsEndedAndTheOthersGoOn();

private:
    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineIdleWriter::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
    const QString settings = os::SystemRoot::installSettingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    os::IniFile(settings).write(QStringLiteral("Install"), QStringLiteral("IdleTransactionTimeout"),
                                QStringLiteral("1"));
    EngineFixture::execute(QStringLiteral("master"), u"CREATE DATABASE "_qs + kDatabase);
    EngineFixture::execute(kDatabase,
                           QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, "
                                          "v VARCHAR(10)); INSERT INTO t VALUES (1, 'old')"));
}

void TestEngineIdleWriter::idleWriterIsEndedAndTheOthersGoOn() {
    Connection idle(EngineFixture::connectionString(kDatabase));
    idle.execute(QStringLiteral("BEGIN"));
    idle.execute(QStringLiteral("UPDATE t SET v = 'idle' WHERE k = 1"));
    // Waits for the idle session's lock until the engine has ended that session.
    Connection other(EngineFixture::connectionString(kDatabase));
    other.setCommandTimeout(120);
    QCOMPARE(other.execute(QStringLiteral("UPDATE t SET v = 'other' WHERE k = 1")), 1);
    QCOMPARE(valueOfRow(other), u"other"_qs);
    try {
        idle.execute(QStringLiteral("UPDATE t SET v = 'late' WHERE k = 1"));
        QFAIL("the idle session went on");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), engine::ErrorCode::ServiceStopped);
        // PostgreSQL's reason arrives only when libpq read it before the connection closed.
        if (!EngineFixture::onPostgres())
            QVERIFY2(e.message().contains(u"IdleTransactionTimeout"_qs), qPrintable(e.message()));
    }
    QVERIFY(!idle.isOpen());
    QCOMPARE(valueOfRow(idle), u"other"_qs);
    QVERIFY(!idle.inTransaction());
}

QTEST_GUILESS_MAIN(TestEngineIdleWriter)
#include "tst_engine_idle_writer.moc"
