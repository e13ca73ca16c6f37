// The startup sequence on the console's core, without a window: the data folder, the console
// state, the tray icon, the program's file name and the backup time taken from quillan.ini, which
// the start never writes; then the embedded tools, the engine service's state word and the three
// ways the start ends: the error stop, setup mode and the normal start with its database probe.
// This test program's own name is none of the server's names, so its normal start has neither
// hand-over nor clean-up.
#include "console/core/console_core.h"
#include "console_test_support.h"
#include "file_helpers.h"
#include "file_modes.h"
#include "os/program_info.h"
#include "os/system_root.h"
#include "program_processes.h"
#include "serving_state.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace {

const QString kServiceListError =
    QStringLiteral("本机服务列表错误，无法使用本系统，帮助请联系澄屿软件开发商！");

// Registers the engine's services with the engine service in the given state (0 = none).
[[nodiscard]] bool registerEngineState(int state) {
    // No service is registered at all, which counts as prepared and not as a failure.
    if (state == 0)
        return true;
    os::ServiceManager services;
    services.create(QStringLiteral("MSSQL$QUILLANPERSON"), QStringLiteral("Engine"),
                    os::StartMode::Manual);
    services.create(QStringLiteral("SQLAgent$QUILLANPERSON"), QStringLiteral("Agent"),
                    os::StartMode::Manual);
    // Creating a service doesn't let the test choose its state, so the record is written over.
    // Opening for writing empties the file, hence the name and start mode are repeated; 9 gives
    // "State=9". The agent keeps the record it was created with.
    QFile record(services.recordPath(QStringLiteral("MSSQL$QUILLANPERSON")));
    return record.open(QIODevice::WriteOnly) &&
           record.write("[Service]\nName=MSSQL$QUILLANPERSON\nStartMode=demand\nState=" +
                        QByteArray::number(state) + "\nGeneration=0\n") > 0;
}

// Listening without a port lets the system pick an unused one, which is released when the probe is
// destroyed on return.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// Each test prepares the temporary system first and then runs FormCreate once; what the start did
// is read from the recording view, the console state, the service records and the running
// processes.
class TestStartupSequence : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backupTimeFromConfig_data();
    void backupTimeFromConfig();
    void startsConsoleState();
    void consoleReadyBeforeAnyBox();
    void makesTheDrivesOfANewInstallation();
    void keepsDataPlacesToTheOwner_data();
    void keepsDataPlacesToTheOwner();
    void goesOnWhenTheDrivesCannotBeMade();
    void serviceListErrorStops_data();
    void serviceListErrorStops();
    void setupModeShowsPanel_data();
    void setupModeShowsPanel();
    void unwritableProgramFolderStopsBeforeServiceState();
    void engineStartCommands_data();
    void engineStartCommands();
    void failedProbeShowsEngineErrorAndStartsNoSocketServer();
    void servingStateProbesAndStartsItsOwnSocketServer();
    void timers_data();
    void timers();
    void tickShowsConsoleState();

private:
    // The console of the test system's program folder (or of programFolder), on the test's view.
    void create(const QString& programFolder = {});
    // Creates it and runs the startup sequence.
    void start(const QString& programFolder = {});
    bool timersRunning() const;

    std::unique_ptr<ConsoleTestSystem> system_;
    std::unique_ptr<ConsoleCore> console_;
    RecordingView view_;
};

// The console is not made here, because most tests first have to change quillan.ini, the services
// or the folders that the start will read.
void TestStartupSequence::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    view_ = RecordingView();
}

void TestStartupSequence::cleanup() {
    console_.reset();
    // A socket server started by the console is a process of its own, so it is ended here by its
    // path, while the system that knows the folder still exists and before its files are removed.
    endProcessesOf(system_->programFolder() + "sconn");
    system_.reset();
}

// Kept apart from start so that a test can connect signal spies before FormCreate emits anything.
void TestStartupSequence::create(const QString& programFolder) {
    console_ = std::make_unique<ConsoleCore>(programFolder.isEmpty() ? system_->programFolder()
                                                                     : programFolder);
    console_->attach(view_);
}

void TestStartupSequence::start(const QString& programFolder) {
    create(programFolder);
    console_->start();
}

// Only these two run from the start on; the setup timers are checked in the timers test. They are
// found by object name.
bool TestStartupSequence::timersRunning() const {
    return console_->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive() &&
           console_->findChild<QTimer*>(QStringLiteral("backupTimer"))->isActive();
}

// Values without a digit fall back to 12:30:00, while a value with digits is laid into the fixed
// form "  :  :  ", with blanks where digits are lacking.
void TestStartupSequence::backupTimeFromConfig_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("shown");

    QTest::newRow("no file") << QByteArray() << "12:30:00";
    QTest::newRow("no key") << QByteArray("[Link]\ninitstat=init is ok\n") << "12:30:00";
    QTest::newRow("empty value") << QByteArray("[Link]\nbackuptime=\n") << "12:30:00";
    QTest::newRow("blank time") << QByteArray("[Link]\nbackuptime=\"  :  :  \"\n") << "12:30:00";
    QTest::newRow("set") << QByteArray("[Link]\nbackuptime=08:00:00\n") << "08:00:00";
    // Section and key are found in any letter case and with blanks around the equals sign, and
    // zeros count as a set time.
    QTest::newRow("midnight") << QByteArray("[link]\nBACKUPTIME = 00:00:00\n") << "00:00:00";
    QTest::newRow("letters only") << QByteArray("[Link]\nbackuptime=noon\n") << "12:30:00";
    // The colon ends the hour early, so its second place stays blank: "8:00:00" is shown as "8
    // :00:00".
    QTest::newRow("one-digit hour") << QByteArray("[Link]\nbackuptime=8:00:00\n") << "8 :00:00";
    // Digits run on over the separators: 08, then 15, and the seconds stay blank.
    QTest::newRow("digits only") << QByteArray("[Link]\nbackuptime=0815\n") << "08:15:  ";
}

void TestStartupSequence::backupTimeFromConfig() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, shown);
    // Empty text means that no file is written, not that an empty one is.
    if (!ini.isEmpty())
        QVERIFY(system_->writeIni(ini));

    start();

    QCOMPARE(view_.backupTime, shown);
    QCOMPARE(system_->iniText(), ini);
    // Compares existence as well, because a start that created an empty quillan.ini could pass the
    // comparison of the text.
    QCOMPARE(QFile::exists(system_->iniPath()), !ini.isEmpty());
}

void TestStartupSequence::startsConsoleState() {
    // The system from init has another web base. It is ended before its successor is built, so the
    // two temporary roots don't overlap.
    system_.reset();
    system_ = std::make_unique<ConsoleTestSystem>(QStringLiteral("http://hr.example.org"));
    QVERIFY(system_->isValid());
    start();

    QCOMPARE(console_->state().webBase(), QStringLiteral("http://hr.example.org"));
    QCOMPARE(console_->state().connectionCount(), QStringLiteral("0"));
    QVERIFY(view_.trayIconVisible);
    QCOMPARE(view_.programFileLabel, os::programFileName());
    QVERIFY(view_.messages.isEmpty());
}

void TestStartupSequence::consoleReadyBeforeAnyBox() {
    // A box of the start waits for the user; the instances of clients must not wait with it.
    QVERIFY(breakServiceRegistry());
    create();
    console_->state().incrementConnectionCount();
    QSignalSpy ready(console_.get(), &ConsoleCore::consoleReady);
    QString countWhenReady;
    connect(console_.get(), &ConsoleCore::consoleReady, this,
            [&] { countWhenReady = console_->state().connectionCount(); });
    int readyWhileAsked = -1;
    view_.whileAsked = [&] { readyWhileAsked = int(ready.count()); };

    console_->start();

    QCOMPARE(view_.messages.size(), 1);
    QCOMPARE(readyWhileAsked, 1);
    QCOMPARE(countWhenReady, QStringLiteral("0"));
}

void TestStartupSequence::makesTheDrivesOfANewInstallation() {
    const QString drives = system_->rootPath(QStringLiteral("var/lib/vevuvevod/drives"));
    // The test system brings this folder along, so it is removed to leave the start something to
    // make.
    QVERIFY(QDir(drives).removeRecursively());

    start();

    QVERIFY(QFileInfo(drives + u"/c"_qs).isDir());
    QVERIFY(QFileInfo(drives + u"/d/data"_qs).isDir());
}

void TestStartupSequence::keepsDataPlacesToTheOwner_data() {
    QTest::addColumn<uint>("umask");
    QTest::addColumn<bool>("olderInstallation"); // data folder 0755 and quillan.ini 0644 before
    // 022 is the usual mask; 0 takes no permission away, so only modes set explicitly can pass
    // with it.
    for (const uint mask : {022u, 0u}) {
        // The mask is shown in octal with four digits: 022 becomes "0022" and 0 becomes "0000".
        const QByteArray suffix = ", umask " + QByteArray::number(mask, 8).rightJustified(4, '0');
        QTest::newRow("new installation" + suffix) << mask << false;
        QTest::newRow("older installation" + suffix) << mask << true;
    }
}

// The data folder of the database files and quillan.ini, which holds the connection string, are
// for the server's user alone after a start, whatever the umask and however they were before.
void TestStartupSequence::keepsDataPlacesToTheOwner() {
    QFETCH(uint, umask);
    QFETCH(bool, olderInstallation);
    const QString dataFolder = system_->rootPath(QStringLiteral("var/lib/vevuvevod/drives/d/data"));
    if (olderInstallation) {
        QVERIFY(QDir().mkpath(dataFolder));
        QVERIFY(system_->writeIni("[Link]\nBackupTime=12:30:00\n"));
        // The modes are set explicitly, so the older installation is equally open whatever mask
        // the test was started with.
        QCOMPARE(::chmod(QFile::encodeName(dataFolder).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(system_->iniPath()).constData(), 0644), 0);
    }
    // Set after the preparation, so it governs just what the start creates.
    const test_support::ScopedUmask mask(umask);

    start();

    QStringList places = {dataFolder};
    // A new installation has no quillan.ini to check, as the start doesn't write one.
    if (olderInstallation)
        places.append(system_->iniPath());
    // Comparing with an empty list makes a failure name the places that are too open.
    QCOMPARE(test_support::notOwnerOnly(places), QStringList());
}

void TestStartupSequence::goesOnWhenTheDrivesCannotBeMade() {
    const QString drives = system_->rootPath(QStringLiteral("var/lib/vevuvevod/drives"));
    QVERIFY(QDir(drives).removeRecursively());
    // A file in the folder's place makes creating anything below it fail for every user, including
    // one who may ignore permissions.
    QVERIFY(test_support::writeFile(drives, "not a folder"));

    start();

    QVERIFY(QFileInfo(drives).isFile());
    QVERIFY(view_.messages.isEmpty());
    // The backup time is shown, so the start went on after the failure.
    QCOMPARE(view_.backupTime, QStringLiteral("12:30:00"));
}

// The same stop is expected with and without a finished initialisation: the service list's error
// outranks the choice between setup mode and normal start.
void TestStartupSequence::serviceListErrorStops_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("initstat empty") << QByteArray();
    QTest::newRow("initstat set") << QByteArray("[Link]\ninitstat=init is ok\n");
}

void TestStartupSequence::serviceListErrorStops() {
    QFETCH(QByteArray, ini);
    QVERIFY(system_->writeIni(ini));
    QVERIFY(breakServiceRegistry());

    start();

    QCOMPARE(view_.messages.size(), 1);
    const console::Message& box = view_.messages[0];
    // This box has no icon, unlike the tools' and the probe's failures, which are critical.
    QCOMPARE(box.icon, console::MessageIcon::None);
    QCOMPARE(box.buttons, console::MessageButtons(console::MessageButton::Ok));
    QCOMPARE(box.title, os::programTitle());
    QCOMPARE(box.text, kServiceListError);
    QVERIFY(!view_.setupPanelShown);
    // The stop ends the sequence but not the timers.
    QVERIFY(timersRunning());
    // The tools come first, whatever the service list says.
    QVERIFY(QFileInfo(system_->programFolder() + "sconn").isExecutable());
    QVERIFY(QFileInfo(system_->programFolder() + "rar").isExecutable());
}

// None of these rows has an initstat, and that alone decides for setup mode; the engine's state
// makes no difference, not even with 9, which is written as an unknown state.
void TestStartupSequence::setupModeShowsPanel_data() {
    QTest::addColumn<int>("engineState");
    QTest::newRow("not_service") << 0;
    QTest::newRow("stop") << int(os::ServiceState::Stopped);
    QTest::newRow("running") << int(os::ServiceState::Running);
    QTest::newRow("Unknown_Status") << 9;
}

void TestStartupSequence::setupModeShowsPanel() {
    QFETCH(int, engineState);
    QVERIFY(system_->writeIni("[Link]\nbackuptime=08:00:00\n"));
    QVERIFY(registerEngineState(engineState));
    create();
    QSignalSpy labels(&console_->state(), &ConsoleState::databaseLabelChanged);

    console_->start();

    QVERIFY(view_.messages.isEmpty());
    QVERIFY(view_.setupPanelShown);
    QVERIFY(labels.isEmpty());
    QVERIFY(timersRunning());
    QVERIFY(processesOf(system_->programFolder() + "sconn").isEmpty());
    os::ServiceManager::waitForDetachedCommands();
    if (engineState != 0)
        QCOMPARE(os::ServiceManager().record("SQLAgent$QUILLANPERSON")->state,
                 os::ServiceState::Stopped);
}

void TestStartupSequence::unwritableProgramFolderStopsBeforeServiceState() {
    // Had the start gone on to the services, this would add a second message.
    QVERIFY(breakServiceRegistry());
    // The folder is not created, so writing the first tool, sconn, fails.
    const QString missingFolder = system_->programFolder() + "gone/";

    start(missingFolder);

    // Only the tools' failure is shown: neither the service list's error nor the setup panel.
    QCOMPARE(view_.messages.size(), 1);
    QCOMPARE(view_.messages[0].icon, console::MessageIcon::Critical);
    QCOMPARE(view_.messages[0].title, os::programTitle());
    QCOMPARE(view_.messages[0].text, "Cannot create file " + missingFolder + "sconn");
    QVERIFY(!view_.setupPanelShown);
}

// Commands are sent in the three states in which the engine is not up or coming up, paused and
// stopping included; a starting or running engine gets none.
void TestStartupSequence::engineStartCommands_data() {
    QTest::addColumn<int>("engineState");
    QTest::addColumn<bool>("started");
    QTest::newRow("stop") << int(os::ServiceState::Stopped) << true;
    QTest::newRow("stopping") << int(os::ServiceState::StopPending) << true;
    QTest::newRow("paused") << int(os::ServiceState::Paused) << true;
    QTest::newRow("starting") << int(os::ServiceState::StartPending) << false;
    QTest::newRow("running") << int(os::ServiceState::Running) << false;
}

void TestStartupSequence::engineStartCommands() {
    QFETCH(int, engineState);
    QFETCH(bool, started);
    // Without this value the start would enter setup mode and send no commands.
    QVERIFY(system_->writeIni("[Link]\ninitstat=init is ok\n"));
    QVERIFY(registerEngineState(engineState));

    start();
    os::ServiceManager::waitForDetachedCommands();

    // The agent tells: the engine's own record may be in a state that no command changes.
    const auto agent = os::ServiceManager().record("SQLAgent$QUILLANPERSON");
    // The agent was registered as manual and stopped, so automatic and running can only be the
    // work of the start commands.
    QCOMPARE(agent->startMode, started ? os::StartMode::Auto : os::StartMode::Manual);
    QCOMPARE(agent->state, started ? os::ServiceState::Running : os::ServiceState::Stopped);
    QVERIFY(!view_.setupPanelShown);
}

void TestStartupSequence::failedProbeShowsEngineErrorAndStartsNoSocketServer() {
    QVERIFY(addInstallSettings(system_->rootPath("etc/vevuvevod/install.ini"), freePort()));
    QVERIFY(system_->writeIni("[Link]\ninitstat=init is ok\n"));
    QVERIFY(installEngine()); // stopped: the probe meets a stopped service
    create();
    QSignalSpy labels(&console_->state(), &ConsoleState::databaseLabelChanged);

    console_->start();

    QCOMPARE(view_.messages.size(), 1);
    QCOMPARE(view_.messages[0].icon, console::MessageIcon::Critical);
    QCOMPARE(view_.messages[0].title, os::programTitle());
    QVERIFY(!view_.messages[0].text.isEmpty());
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0][0].toString(), QStringLiteral("数据库：连接失败！"));
    QVERIFY(processesOf(system_->programFolder() + "sconn").isEmpty());
}

void TestStartupSequence::servingStateProbesAndStartsItsOwnSocketServer() {
    QVERIFY(addInstallSettings(system_->rootPath("etc/vevuvevod/install.ini"), freePort()));
    QVERIFY(system_->writeIni("[Link]\ninitstat=init is ok\n"));
    QVERIFY(makeServingState());
    create();
    QSignalSpy labels(&console_->state(), &ConsoleState::databaseLabelChanged);

    console_->start();

    QVERIFY(view_.messages.isEmpty());
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[1][0].toString(), QStringLiteral("数据库：已连接！"));
    // Started whatever socket servers of other folders run on this machine.
    QTRY_VERIFY(!processesOf(system_->programFolder() + "sconn").isEmpty());
}

// The row names are the timers' object names, looked up through the current data tag, so renaming
// a row breaks the search. Intervals are in milliseconds: 900000 is 15 minutes. The two setup
// timers stay idle until a setup step arms them.
void TestStartupSequence::timers_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("running");
    QTest::newRow("backupTimer") << 1000 << true;
    QTest::newRow("Timer1") << 900000 << true;
    QTest::newRow("installtime") << 5000 << false;
    QTest::newRow("InstallMsde") << 2000 << false;
}

void TestStartupSequence::timers() {
    QFETCH(int, interval);
    QFETCH(bool, running);
    start();
    const auto* timer = console_->findChild<QTimer*>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(timer->isActive(), running);
}

void TestStartupSequence::tickShowsConsoleState() {
    start();
    ConsoleState& state = console_->state();
    state.setStatusText(QStringLiteral("正常，已连接."));
    // The start has reset the count to 0, so three increments give the 3 expected in the view.
    for (int i = 0; i < 3; ++i)
        state.incrementConnectionCount();
    state.setLatestClientVersion(QStringLiteral("c2.1.0"));

    // Fires the tick at once instead of waiting for the one-second interval; timeout is a private
    // signal, so it is called by name.
    QVERIFY(QMetaObject::invokeMethod(console_->findChild<QTimer*>("backupTimer"), "timeout"));

    // Status and count get their labels in front, while the client version is shown as it was set.
    QCOMPARE(view_.status, QStringList({"状态：正常，已连接.", "连接：3", "c2.1.0"}));
}

QTEST_GUILESS_MAIN(TestStartupSequence)
#include "tst_startup_sequence.moc"
