// The service registry: state words, start modes, starting and stopping, "sc" command lines.
#include "file_helpers.h"
#include "os/error.h"
#include "os/service_manager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using os::ServiceManager;
using os::ServiceWatch;
using os::StartMode;

// Qt runs init() before each test function and each data row, so every case works on its own empty
// folder and none sees a service that another one created.
class TestServiceManager : public QObject {
    Q_OBJECT
private slots:
    void init();

    void missingRegistryHasNoServices();
    void unopenableRegistryIsAnError();
    void stateWords_data();
    void stateWords();
    void namesIgnoreCase();
    void invalidNamesNameNoService_data();
    void invalidNamesNameNoService();
    void startAndStop();
    void disabledServiceDoesNotStart();
    void commandLines_data();
    void commandLines();
    void malformedCommandLinesFail_data();
    void malformedCommandLinesFail();
    void detachedCommandLinesRunInOrder();
    void watchSeesEveryStop();

private:
    // Only a path: init() does not create it. One test relies on it being absent, another puts a
    // plain file in its place.
    QString registry() const { return dir_->path() + u"/services"_qs; }
    [[nodiscard]] bool writeRecord(const QString& name, const QByteArray& stateLine) const;

    // Replaced by each init(); destroying the old object removes its folder.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestServiceManager::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Writes a record by hand, past ServiceManager, so that a test can store state lines as it likes,
// malformed ones included. The file name is lower case while Name= keeps the given spelling; a
// lookup that ignores case depends on that pairing. The result must be checked, or a failed write
// would look like a missing service.
bool TestServiceManager::writeRecord(const QString& name, const QByteArray& stateLine) const {
    return test_support::writeFile(registry() + u'/' + name.toLower() + u".service"_qs,
                                   "[Service]\nName=" + name.toUtf8() + "\nStartMode=demand\n" +
                                       stateLine + "\n");
}

// A registry folder that does not exist is an ordinary state, not a failure: the state word is
// "not_service" and record() returns nothing instead of throwing.
void TestServiceManager::missingRegistryHasNoServices() {
    const ServiceManager services(registry());
    QCOMPARE(services.stateWord(u"MSSQL$QUILLANPERSON"_qs), u"not_service"_qs);
    QVERIFY(!services.record(u"MSSQL$QUILLANPERSON"_qs));
}

// A plain file stands where the folder should be, so the registry exists but cannot be listed.
// stateWord() turns that into the word "error", while record() throws; neither may report it as
// "no such service".
void TestServiceManager::unopenableRegistryIsAnError() {
    QFile blocker(registry());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ServiceManager services(registry());
    QCOMPARE(services.stateWord(u"MSSQL$QUILLANPERSON"_qs), u"error"_qs);
    QVERIFY_THROWS_EXCEPTION(os::Error, services.record(u"MSSQL$QUILLANPERSON"_qs));
}

void TestServiceManager::stateWords_data() {
    QTest::addColumn<QByteArray>("stateLine");
    QTest::addColumn<QString>("word");
    QTest::newRow("stopped") << QByteArray("State=1") << "stop";
    QTest::newRow("start pending") << QByteArray("State=2") << "starting";
    QTest::newRow("stop pending") << QByteArray("State=3") << "stopping";
    QTest::newRow("running") << QByteArray("State=4") << "running";
    QTest::newRow("continue pending") << QByteArray("State=5") << "waiting";
    QTest::newRow("pause pending") << QByteArray("State=6") << "pausewaiting";
    QTest::newRow("paused") << QByteArray("State=7") << "paused";
    // Zero and eight lie just outside the range 1 to 7. A number without a meaning gives
    // "Unknown_Status", whereas a state that is absent or not a number gives "not_status".
    QTest::newRow("zero") << QByteArray("State=0") << "Unknown_Status";
    QTest::newRow("eight") << QByteArray("State=8") << "Unknown_Status";
    QTest::newRow("no state") << QByteArray("Generation=3") << "not_status";
    QTest::newRow("garbled state") << QByteArray("State=running") << "not_status";
}

void TestServiceManager::stateWords() {
    QFETCH(QByteArray, stateLine);
    QFETCH(QString, word);
    QVERIFY(writeRecord(u"MSSQL$QUILLANPERSON"_qs, stateLine));
    QCOMPARE(ServiceManager(registry()).stateWord(u"MSSQL$QUILLANPERSON"_qs), word);
}

// The service is created, started and read under different spellings, and all reach one record,
// which keeps the name as it was first given.
void TestServiceManager::namesIgnoreCase() {
    ServiceManager services(registry());
    services.create(u"MSSQL$QUILLANPERSON"_qs, u"Engine"_qs, StartMode::Manual);
    QCOMPARE(services.stateWord(u"MSSQL$quillanperson"_qs), u"stop"_qs);
    services.start(u"mssql$QuillanPerson"_qs);
    QCOMPARE(services.stateWord(u"MSSQL$QUILLANPERSON"_qs), u"running"_qs);
    QCOMPARE(services.record(u"mssql$quillanperson"_qs)->name, u"MSSQL$QUILLANPERSON"_qs);
    // Another spelling is still a duplicate, so create() must refuse it and not overwrite the
    // record.
    QVERIFY_THROWS_EXCEPTION(
        os::Error, services.create(u"mssql$quillanperson"_qs, QString(), StartMode::Manual));
}

void TestServiceManager::invalidNamesNameNoService_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("parent folder") << "..";
    // Joined to the registry path unchecked, this name would lead back into the registry to the
    // service x, which does exist. It must be refused as a name, not merely fail to be found.
    QTest::newRow("path") << "../services/x";
    QTest::newRow("backslash path") << "..\\x";
}

void TestServiceManager::invalidNamesNameNoService() {
    QFETCH(QString, name);
    ServiceManager services(registry());
    // Creates the registry and the target of the path row, so that "not_service" cannot come from
    // an empty registry.
    services.create(u"x"_qs, QString(), StartMode::Manual);
    QCOMPARE(services.stateWord(name), u"not_service"_qs);
    QVERIFY_THROWS_EXCEPTION(os::Error, services.create(name, QString(), StartMode::Manual));
}

void TestServiceManager::startAndStop() {
    ServiceManager services(registry());
    services.create(u"SQLAgent$QUILLANPERSON"_qs, u"Agent"_qs, StartMode::Manual);
    QCOMPARE(services.stateWord(u"SQLAgent$QUILLANPERSON"_qs), u"stop"_qs);
    // Stopping a stopped service is an error, as is starting a running one below; neither is
    // silently accepted.
    QVERIFY_THROWS_EXCEPTION(os::Error, services.stop(u"SQLAgent$QUILLANPERSON"_qs));
    services.start(u"SQLAgent$QUILLANPERSON"_qs);
    QVERIFY_THROWS_EXCEPTION(os::Error, services.start(u"SQLAgent$QUILLANPERSON"_qs));
    services.stop(u"SQLAgent$QUILLANPERSON"_qs);
    QCOMPARE(services.stateWord(u"SQLAgent$QUILLANPERSON"_qs), u"stop"_qs);
    QVERIFY_THROWS_EXCEPTION(os::Error, services.start(u"MSSQLSERVER"_qs));
}

void TestServiceManager::disabledServiceDoesNotStart() {
    ServiceManager services(registry());
    services.create(u"S"_qs, QString(), StartMode::Disabled);
    QVERIFY_THROWS_EXCEPTION(os::Error, services.start(u"S"_qs));
    // Changing the mode is enough to lift the block: the same service then starts without being
    // created again.
    services.setStartMode(u"S"_qs, StartMode::Manual);
    services.start(u"S"_qs);
    QCOMPARE(services.stateWord(u"S"_qs), u"running"_qs);
}

// Each row gives the mode and state expected afterwards, starting from a stopped service in manual
// mode. "config" changes the mode and leaves the service stopped; "start" changes the state and
// leaves the mode.
void TestServiceManager::commandLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<StartMode>("mode");
    QTest::addColumn<QString>("word");
    QTest::newRow("config auto") << "sc config MSSQL$quillanperson start= auto" << StartMode::Auto
                                 << "stop";
    QTest::newRow("config demand")
        << "sc config MSSQL$quillanperson start= demand" << StartMode::Manual << "stop";
    // No blank after the equals sign, unlike the rows above: both forms must parse.
    QTest::newRow("config disabled")
        << "sc config MSSQL$quillanperson start=disabled" << StartMode::Disabled << "stop";
    QTest::newRow("start") << "sc start MSSQL$quillanperson" << StartMode::Manual << "running";
    // The command word in capitals, runs of blanks, a tab and a trailing blank must make no
    // difference.
    QTest::newRow("start, other spacing")
        << "  SC   start\tMSSQL$QUILLANPERSON " << StartMode::Manual << "running";
}

void TestServiceManager::commandLines() {
    QFETCH(QString, line);
    QFETCH(StartMode, mode);
    QFETCH(QString, word);
    ServiceManager services(registry());
    services.create(u"MSSQL$QUILLANPERSON"_qs, QString(), StartMode::Manual);
    services.runCommandLine(line);
    QCOMPARE(services.record(u"MSSQL$QUILLANPERSON"_qs)->startMode, mode);
    QCOMPARE(services.stateWord(u"MSSQL$QUILLANPERSON"_qs), word);
}

void TestServiceManager::malformedCommandLinesFail_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("not sc") << "net start MSSQL$quillanperson";
    QTest::newRow("unknown verb") << "sc pause MSSQL$quillanperson";
    QTest::newRow("unknown start type") << "sc config MSSQL$quillanperson start= sometimes";
    QTest::newRow("missing name") << "sc start";
    // Well formed, but it names a service that was not created, so the failure comes from the
    // start itself.
    QTest::newRow("unknown service") << "sc start MSSQLSERVER";
}

void TestServiceManager::malformedCommandLinesFail() {
    QFETCH(QString, line);
    ServiceManager services(registry());
    // Most rows name this service, so a line that was wrongly carried out could show up in its
    // state, which must still be "stop" after the error.
    services.create(u"MSSQL$QUILLANPERSON"_qs, QString(), StartMode::Manual);
    QVERIFY_THROWS_EXCEPTION(os::Error, services.runCommandLine(line));
    QCOMPARE(services.stateWord(u"MSSQL$QUILLANPERSON"_qs), u"stop"_qs);
}

void TestServiceManager::detachedCommandLinesRunInOrder() {
    ServiceManager services(registry());
    services.create(u"MSSQL$QUILLANPERSON"_qs, QString(), StartMode::Manual);
    services.create(u"SQLAgent$QUILLANPERSON"_qs, QString(), StartMode::Manual);
    // The first line fails because no such service exists, and the lines after it must run all the
    // same.
    services.runCommandLinesDetached(
        {u"sc stop MSSQLSERVER"_qs, u"sc config MSSQL$quillanperson start= auto"_qs,
         u"sc config SQLAgent$quillanperson start= auto"_qs, u"sc start MSSQL$quillanperson"_qs,
         u"sc start SQLAgent$quillanperson"_qs});
    // A second batch, queued while the first may still be running. Its stop succeeds only if the
    // first batch has already started the service, so batches must run one after the other.
    services.runCommandLinesDetached(
        {u"sc stop MSSQL$quillanperson"_qs, u"sc start MSSQL$quillanperson"_qs});
    // The calls above may return before their lines have run; reading the records without this
    // wait would be a race.
    ServiceManager::waitForDetachedCommands();
    const std::optional<os::ServiceRecord> engine = services.record(u"MSSQL$QUILLANPERSON"_qs);
    QCOMPARE(engine->startMode, StartMode::Auto);
    QCOMPARE(engine->state, os::ServiceState::Running);
    // Two starts and one stop leave the generation at 1, which shows that the stop in the second
    // batch really took place.
    QCOMPARE(engine->generation, 1u);
    QCOMPARE(services.stateWord(u"SQLAgent$QUILLANPERSON"_qs), u"running"_qs);
}

// A watch is tied to the run that was under way when it was made, not to the service's present
// state.
void TestServiceManager::watchSeesEveryStop() {
    ServiceManager services(registry());
    services.create(u"E"_qs, QString(), StartMode::Manual);
    ServiceWatch beforeStart(services, u"E"_qs);
    QVERIFY(!beforeStart.isRunning());
    services.start(u"E"_qs);
    // Made while the service was stopped, this watch has no run to follow, and a later start does
    // not give it one.
    QVERIFY(!beforeStart.isRunning());

    ServiceWatch watch(services, u"e"_qs);
    QVERIFY(watch.isRunning());
    // Rewrites the record without ending the run, so the watch must not take a changed record for
    // a stop.
    services.setStartMode(u"E"_qs, StartMode::Auto);
    QVERIFY(watch.isRunning());
    ServiceWatch sameRun(services, u"E"_qs); // shares the record that watch read again
    // Stopped and started again between two checks: the state reads "running" both times, so the
    // watches can notice the stop only by something other than the state.
    services.stop(u"E"_qs);
    services.start(u"E"_qs);
    QVERIFY(!watch.isRunning());
    QVERIFY(!sameRun.isRunning());
    QVERIFY(ServiceWatch(services, u"E"_qs).isRunning());
}

QTEST_GUILESS_MAIN(TestServiceManager)
#include "tst_service_manager.moc"
