// The start of the console window: the data folder, the console state, the tray icon, the program's
// file name and the backup time taken from quillan.ini, which the start never writes; then the
// embedded tools, the engine service's state word and the three ways the start ends: the error
// stop, setup mode and the normal start with its database probe. This test program's own name is
// none of the server's names, so its normal start has neither hand-over nor clean-up.
#include "console/process_utils.h"
#include "console/untMain.h"
#include "console_test_support.h"
#include "os/autorun.h"
#include "os/ini_file.h"
#include "os/program_info.h"
#include "os/system_root.h"
#include "program_processes.h"
#include "serving_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

// Runs the window's startup sequence against a prepared test system and checks where it ends. Each
// test creates a ConsoleTestSystem, sets up quillan.ini, the service records or the engine as its
// case needs, and then constructs TfrmMain, whose constructor does the whole start. Preparation
// therefore has to be finished before that line, and a ScriptedDialogs has to exist by then to
// catch a message that would otherwise open a modal box. The results are read from the window's
// children by object name, from the service records and from the running processes.
class TestStartupSequence : public QObject {
    Q_OBJECT
private slots:
    void backupTimeFromConfig_data();
    void backupTimeFromConfig();
    void startsConsoleState();
    void createsDataFolderOnDriveD();
    void goesOnWithoutDriveD();
    void serviceListErrorStops_data();
    void serviceListErrorStops();
    void setupModeShowsPanel_data();
    void setupModeShowsPanel();
    void unwritableProgramFolderStopsBeforeServiceState();
    void engineStartCommands_data();
    void engineStartCommands();
    void failedProbeShowsEngineErrorAndStartsNoSocketServer();
    void servingStateProbesAndStartsSocketServer();
    void button2RemovesAutoRun();
};

namespace {

const QString kServiceListError =
    QStringLiteral("本机服务列表错误，无法使用本系统，帮助请联系澄屿软件开发商！");

// An empty text still creates the file, with no content. That differs from backupTimeFromConfig,
// where an empty text means no file.
void writeIni(const ConsoleTestSystem& system, const QByteArray& text) {
    QFile file(system.iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Makes the service registry impossible to open: a plain file stands where its folder belongs.
void breakServiceRegistry() {
    QDir().mkpath(QFileInfo(os::SystemRoot::serviceRegistryDir()).path());
    QFile blocker(os::SystemRoot::serviceRegistryDir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
}

// Registers the engine's services with the engine service in the given state (0 = none).
void registerEngineState(int state) {
    if (state == 0)
        return;
    os::ServiceManager services;
    // Both services are created first, stopped and with manual start, so a test can recognise a
    // start command by what changed in the agent.
    services.create(QStringLiteral("MSSQL$QUILLANPERSON"), QStringLiteral("Engine"),
                    os::StartMode::Manual);
    services.create(QStringLiteral("SQLAgent$QUILLANPERSON"), QStringLiteral("Agent"),
                    os::StartMode::Manual);
    // Opening with WriteOnly truncates the record, so the engine's entry is replaced as a whole.
    // Writing it directly allows states that no service command would leave behind, such as
    // State=9.
    QFile record(services.recordPath(QStringLiteral("MSSQL$QUILLANPERSON")));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write("[Service]\nName=MSSQL$QUILLANPERSON\nStartMode=demand\nState=" +
                 QByteArray::number(state) + "\nGeneration=0\n");
}

// The name must belong to an existing QLabel of the window: the result of findChild is used
// without a null check.
QString labelText(const TfrmMain& window, const char* name) {
    return window.findChild<QLabel*>(QLatin1String(name))->text();
}

bool panelShown(const TfrmMain& window) {
    // isHidden tells the panel's own flag. isVisible would be false for every child of a window
    // that was not shown, and most tests here do not show it.
    return !window.findChild<QWidget*>(QStringLiteral("Panel1"))->isHidden();
}

bool timersRunning(const TfrmMain& window) {
    // Both timers have to be active; one alone does not count.
    return window.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive() &&
           window.findChild<QTimer*>(QStringLiteral("backupTimer"))->isActive();
}

quint16 freePort() {
    QTcpServer probe;
    // Without a port number the system picks an unused one. The probe closes when the function
    // returns, which releases the port for the socket server.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

void TestStartupSequence::backupTimeFromConfig_data() {
    // Values without a usable time fall back to 12:30:00: a missing key, an empty value, the blank
    // mask "  :  :  " and plain letters. Midnight is a real time and must not be taken for a blank
    // one; its row also varies the case of section and key and puts spaces around the equals sign.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("shown");

    QTest::newRow("no file") << QByteArray() << "12:30:00";
    QTest::newRow("no key") << QByteArray("[Link]\ninitstat=init is ok\n") << "12:30:00";
    QTest::newRow("empty value") << QByteArray("[Link]\nbackuptime=\n") << "12:30:00";
    QTest::newRow("blank time") << QByteArray("[Link]\nbackuptime=\"  :  :  \"\n") << "12:30:00";
    QTest::newRow("set") << QByteArray("[Link]\nbackuptime=08:00:00\n") << "08:00:00";
    QTest::newRow("midnight") << QByteArray("[link]\nBACKUPTIME = 00:00:00\n") << "00:00:00";
    QTest::newRow("letters only") << QByteArray("[Link]\nbackuptime=noon\n") << "12:30:00";
}

void TestStartupSequence::backupTimeFromConfig() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, shown);
    ConsoleTestSystem system;
    ScriptedDialogs dialogs;
    // The row without content must leave the file absent, so that the last check can tell whether
    // the start created one.
    if (!ini.isEmpty()) {
        QFile file(system.iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    TfrmMain window(system.programFolder());

    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("dxMaskEdit1"))->displayText(), shown);
    // The bytes are compared, not the parsed values, so a rewrite that merely changed case or
    // spacing would be noticed too.
    QCOMPARE(system.iniText(), ini);
    QCOMPARE(QFile::exists(system.iniPath()), !ini.isEmpty());
}

void TestStartupSequence::startsConsoleState() {
    ConsoleTestSystem system(QStringLiteral("http://hr.example.org"));
    ScriptedDialogs dialogs;
    TfrmMain window(system.programFolder());

    QCOMPARE(window.state().webBase(), QStringLiteral("http://hr.example.org"));
    QCOMPARE(window.state().connectionCount(), QStringLiteral("0"));
    QVERIFY(window.findChild<QSystemTrayIcon*>(QStringLiteral("TrayNotifyIcon1"))->isVisible());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label7"))->text(), os::programFileName());
    QCOMPARE(window.windowTitle(), QStringLiteral("澄屿vevuvevod hr.example.org"));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestStartupSequence::createsDataFolderOnDriveD() {
    ConsoleTestSystem system;
    TfrmMain window(system.programFolder());
    // Drive D is a folder below the test system's root, and the start creates the data folder
    // inside it.
    QVERIFY(QFileInfo(system.rootPath(QStringLiteral("var/lib/vevuvevod/drives/d/data"))).isDir());
}

void TestStartupSequence::goesOnWithoutDriveD() {
    ConsoleTestSystem system;
    // Takes away the drive itself, not just its data folder, so there is no place to create the
    // data folder in.
    QVERIFY(
        QDir(system.rootPath(QStringLiteral("var/lib/vevuvevod/drives/d"))).removeRecursively());
    ScriptedDialogs dialogs;

    TfrmMain window(system.programFolder());

    // The start must not make up the missing drive by creating the whole path.
    QVERIFY(!QFileInfo::exists(system.rootPath(QStringLiteral("var/lib/vevuvevod/drives/d"))));
    QVERIFY(dialogs.messages.isEmpty());
    // The default time in the field shows that the start went on past the data folder step.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("dxMaskEdit1"))->displayText(),
             QStringLiteral("12:30:00"));
}

void TestStartupSequence::serviceListErrorStops_data() {
    // initstat otherwise decides between setup mode and the normal start. Both rows expect the
    // same error, so the service list has to be read before that choice counts.
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("initstat empty") << QByteArray();
    QTest::newRow("initstat set") << QByteArray("[Link]\ninitstat=init is ok\n");
}

void TestStartupSequence::serviceListErrorStops() {
    QFETCH(QByteArray, ini);
    ConsoleTestSystem system;
    writeIni(system, ini);
    breakServiceRegistry();
    ScriptedDialogs dialogs;

    TfrmMain window(system.programFolder());

    QCOMPARE(dialogs.messages.size(), 1);
    // This message has no icon, unlike the standard error box with its Critical icon, so the two
    // kinds of failure can be told apart.
    QCOMPARE(dialogs.messages[0].icon, QMessageBox::NoIcon);
    QCOMPARE(dialogs.messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(dialogs.messages[0].title, os::programTitle());
    QCOMPARE(dialogs.messages[0].text, kServiceListError);
    QVERIFY(!panelShown(window));
    // The label still says "not connected" and not "connection failed": no database probe has run.
    QCOMPARE(labelText(window, "Label13"), QStringLiteral("数据库：未连接"));
    // The error ends the startup steps but not the window's work; its timers run all the same.
    QVERIFY(timersRunning(window));
    // The tools come first, whatever the service list says.
    QVERIFY(QFileInfo(system.programFolder() + "sconn").isExecutable());
    QVERIFY(QFileInfo(system.programFolder() + "rar").isExecutable());
}

void TestStartupSequence::setupModeShowsPanel_data() {
    // Zero registers no service at all. The panel has to appear in every row, whatever state the
    // engine is in, because the ini text below has no initstat.
    QTest::addColumn<int>("engineState");
    QTest::newRow("not_service") << 0;
    QTest::newRow("stop") << int(os::ServiceState::Stopped);
    QTest::newRow("running") << int(os::ServiceState::Running);
    QTest::newRow("Unknown_Status") << 9;
}

void TestStartupSequence::setupModeShowsPanel() {
    QFETCH(int, engineState);
    ConsoleTestSystem system;
    writeIni(system, "[Link]\nbackuptime=08:00:00\n");
    registerEngineState(engineState);
    ScriptedDialogs dialogs;

    TfrmMain window(system.programFolder());
    // Shown so that the layout is settled before the panel's geometry is compared with the
    // window's.
    window.show();

    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(panelShown(window));
    const auto* panel = window.findChild<QWidget*>(QStringLiteral("Panel1"));
    // The panel covers the full width from the top edge down to the status bar, which stays in
    // sight.
    QCOMPARE(panel->geometry(),
             QRect(0, 0, window.width(), window.findChild<QStatusBar*>("StatusBar1")->y()));
    QCOMPARE(labelText(window, "Label13"), QStringLiteral("数据库：未连接"));
    QVERIFY(timersRunning(window));
    QVERIFY(processesOf(system.programFolder() + "sconn").isEmpty());
    // Start commands may run detached. Waiting for them first keeps a late one from being missed
    // by the check below.
    os::ServiceManager::waitForDetachedCommands();
    // Without registered services there is no record to dereference. In the other rows the agent
    // must still be stopped, since setup mode starts nothing.
    if (engineState != 0)
        QCOMPARE(os::ServiceManager().record("SQLAgent$QUILLANPERSON")->state,
                 os::ServiceState::Stopped);
}

void TestStartupSequence::unwritableProgramFolderStopsBeforeServiceState() {
    ConsoleTestSystem system;
    // Two failures are prepared at once, and the order of the steps decides which one shows: the
    // tools are written before the service list is read.
    breakServiceRegistry();
    // The folder is never created, so writing the first tool into it fails.
    const QString missingFolder = system.programFolder() + "gone/";
    ScriptedDialogs dialogs;

    TfrmMain window(missingFolder);

    // Only the tools' failure is shown: neither the service list's error nor the setup panel.
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(dialogs.messages[0].title, os::programTitle());
    QCOMPARE(dialogs.messages[0].text, "Cannot create file " + missingFolder + "sconn");
    QVERIFY(!panelShown(window));
}

void TestStartupSequence::engineStartCommands_data() {
    QTest::addColumn<int>("engineState");
    // Engine states that are down, going down or paused call for the start commands; one that is
    // starting or running is left alone.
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
    ConsoleTestSystem system;
    // A set initstat leads to the normal start instead of setup mode.
    writeIni(system, "[Link]\ninitstat=init is ok\n");
    registerEngineState(engineState);
    // Answers whatever the database probe may report, so that no box blocks the test; the messages
    // are not checked here.
    ScriptedDialogs dialogs;

    TfrmMain window(system.programFolder());
    os::ServiceManager::waitForDetachedCommands();

    // The agent tells: the engine's own record may be in a state that no command changes.
    const auto agent = os::ServiceManager().record("SQLAgent$QUILLANPERSON");
    // Started means that the agent went from manual to automatic start and is running. Otherwise
    // it keeps the values it was created with.
    QCOMPARE(agent->startMode, started ? os::StartMode::Auto : os::StartMode::Manual);
    QCOMPARE(agent->state, started ? os::ServiceState::Running : os::ServiceState::Stopped);
    QVERIFY(!panelShown(window));
}

void TestStartupSequence::failedProbeShowsEngineErrorAndStartsNoSocketServer() {
    ConsoleTestSystem system;
    QVERIFY(addInstallSettings(system.rootPath("etc/vevuvevod/install.ini"), freePort()));
    writeIni(system, "[Link]\ninitstat=init is ok\n");
    installEngine(); // stopped: the probe meets a stopped service
    ScriptedDialogs dialogs;

    TfrmMain window(system.programFolder());

    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(dialogs.messages[0].title, os::programTitle());
    // The wording comes from the engine, so the test asks only that there is some.
    QVERIFY(!dialogs.messages[0].text.isEmpty());
    QCOMPARE(labelText(window, "Label13"), QStringLiteral("数据库：连接失败！"));
    // The search goes by the full path, so a socket server that runs from another folder does not
    // disturb the check.
    QVERIFY(processesOf(system.programFolder() + "sconn").isEmpty());
}

void TestStartupSequence::servingStateProbesAndStartsSocketServer() {
    ConsoleTestSystem system;
    QVERIFY(addInstallSettings(system.rootPath("etc/vevuvevod/install.ini"), freePort()));
    writeIni(system, "[Link]\ninitstat=init is ok\n");
    // The probe runs inside the window's constructor, so the engine and its database must be there
    // before it.
    makeServingState();
    ScriptedDialogs dialogs;
    const QString sconn = system.programFolder() + "sconn";
    // Has to be asked before the window exists: afterwards the socket server started by the window
    // itself would count as well.
    const bool otherSocketServer = IsProcessRunning(QStringLiteral("sconn"));

    TfrmMain window(system.programFolder());

    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(labelText(window, "Label13"), QStringLiteral("数据库：已连接！"));
    // Another socket server on this machine counts as running: then none is started.
    if (!otherSocketServer)
        QTRY_VERIFY(!processesOf(sconn).isEmpty());
    // The started process is not tied to the window's lifetime here, so it is ended by hand; the
    // full path limits this to the test's own copy.
    endProcessesOf(sconn);
}

void TestStartupSequence::button2RemovesAutoRun() {
    ConsoleTestSystem system;
    QVERIFY(os::AutoRun::openFolder());
    // Gives the button something to remove; otherwise the check after the first click would prove
    // nothing.
    os::AutoRun::setCommand(QStringLiteral("\"/opt/hr/vevuvevod\""));
    ScriptedDialogs dialogs;
    TfrmMain window(system.programFolder());

    window.findChild<QPushButton*>(QStringLiteral("Button2"))->click();

    QVERIFY(!os::AutoRun::command());
    QVERIFY(dialogs.messages.isEmpty());
    // With the entry already gone, a second click must pass without an error message.
    window.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    QVERIFY(dialogs.messages.isEmpty());
}

QTEST_MAIN(TestStartupSequence)
#include "tst_startup_sequence.moc"
