// The first-time setup and the repair on the console's core, with the real engine and real
// processes in a temporary program folder and system root: step 1's refusal, its file checks and
// copies, the launch of the engine's setup program held back while the extracted one runs; step
// 2's checks and its wait for that setup; the initialisation's InstallLog at each point of
// failure, the connection string it writes back; the end of the setup; and the repair after a
// reinstallation.
#include "captured_standard_error.h"
#include "console/core/console_core.h"
#include "console_test_support.h"
#include "dbadmin/database_initialisation.h"
#include "engine/connection.h"
#include "engine/query.h"
#include "file_helpers.h"
#include "os/service_manager.h"
#include "program_processes.h"
#include "serving_state.h"
#include "test_support.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace {

using console::MessageButton;

// The web base given both to the test system and to the console's state; the expected messages
// that name the site are built from it, so the two must stay the same value.
const QString kVendor = QStringLiteral("http://www.example.invalid");
// InstallLog is compared with this text in full after a failed creation, so spaces and letter case
// count. It holds no "%1", which is why installLogAtEachFailure passes it on unchanged.
const QString kCreation = QStringLiteral(
    "create database Orsel_Person ON (NAME = 'Orsel_Person', "
    "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
    "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
    "10%) COLLATE Chinese_PRC_CI_AS");

// Both markers are filled by one arg call, so a percent sign within the password cannot be taken
// for the catalog's marker.
QString connStr(const QString& catalog) {
    return QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1\\QUILLANPERSON;User ID=sa;"
                          "Password=%1;Initial Catalog=%2")
        .arg(kTestSaPassword, catalog);
}

QStringList seedNames() {
    return namesIn(u"t_seed"_qs, u"(no database)"_qs);
}

// The file's inode number; 0 when there is no such file.
ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// The arguments a process was started with, each ended by a zero byte.
QByteArray commandLine(pid_t pid) {
    return test_support::fileContent(QStringLiteral("/proc/%1/cmdline").arg(pid));
}

// Maps a place on one of the console's drives to the real path below the temporary root: 'd' with
// "data/Orsel_Person.MDF" is drive d's folder plus "/data/Orsel_Person.MDF". The settings are
// constructed per call, so no object is carried over from an earlier test's root.
QString drive(char letter, const QString& relative) {
    return os::InstallSettings().driveFolder(QLatin1Char(letter)) + u'/' + relative;
}

// The engine's setup program as step 1 extracts it.
QString extractedSetup() {
    return drive('c', QStringLiteral("quillanpersonmsde/setup"));
}

// A program named setup that runs until it is ended, at path: a copy of the idle program, made
// unless the file is there. Ended when the object goes.
class RunningSetup {
public:
    explicit RunningSetup(const QString& path) {
        if (!QFile::exists(path))
            QFile::copy(QStringLiteral(IDLE_PROGRAM), path);
        process_.start(path, {});
    }
    RunningSetup(const RunningSetup&) = delete;
    RunningSetup& operator=(const RunningSetup&) = delete;
    ~RunningSetup() { end(); }

    bool started() { return process_.waitForStarted(); }
    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    void end() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

} // namespace

class TestSetupSteps : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stepOneRefusedWithEngineRegistered_data();
    void stepOneRefusedWithEngineRegistered();
    void stepOneNeedsEveryFile_data();
    void stepOneNeedsEveryFile();
    void stepOneCopiesOverAndExtracts();
    void runningSetupHoldsTheLaunchBack_data();
    void runningSetupHoldsTheLaunchBack();
    void stepTwoWaitsForTheExtractedSetup_data();
    void stepTwoWaitsForTheExtractedSetup();
    void stepTwoChecks_data();
    void stepTwoChecks();
    void initialisationSucceeds_data();
    void initialisationSucceeds();
    void installLogAtEachFailure_data();
    void installLogAtEachFailure();
    void setupEndsTheProgramEitherWay_data();
    void setupEndsTheProgramEitherWay();
    void repairAfterReinstallation();
    void repairWithFileThatIsNoBackup();
    void repairRefusedWhileTheEngineHoldsTheDatabase_data();
    void repairRefusedWhileTheEngineHoldsTheDatabase();

private:
    void startConsole();
    // Makes the seed backup beside the executable: a backup of an Orsel_Person holding t_seed
    // with these names, after which the engine holds no database any more.
    [[nodiscard]] bool makeSeedBackup(const QStringList& names, const QString& file = {});
    // The name is appended as it is, so the program folder's path has to end in its separator.
    QString program(const QString& name) const { return system_->programFolder() + name; }
    // The configuration is fetched again at each call, so the value is the one stored after the
    // routine under test has run.
    QString installLog() const { return system_->config().read(Config::kInstallLog); }

    std::unique_ptr<ConsoleTestSystem> system_;
    std::unique_ptr<ConsoleCore> console_;
    // Members are destroyed in reverse order, this one first, so it is the reset in cleanup that
    // ends the console while its attached view still exists.
    RecordingView view_;
};

// The order matters: the test system comes first, then the settings file, then the folder for
// drive C: that is looked up through those settings, and the console last. Drive D: is left to the
// tests, as some of them check that its data folder is made.
void TestSetupSteps::init() {
    system_ = std::make_unique<ConsoleTestSystem>(kVendor);
    QVERIFY(system_->isValid());
    QVERIFY(addInstallSettings(os::SystemRoot::installSettingsFile(), 0));
    QVERIFY(QDir().mkpath(os::InstallSettings().driveFolder(u'c')));
    // Clears the messages, busy changes and scripted answers of the row before; the object stays
    // the same one that startConsole attaches.
    view_ = RecordingView();
    startConsole();
}

// The console goes first because it works in the folders that belong to the test system.
void TestSetupSteps::cleanup() {
    console_.reset();
    system_.reset();
}

// FormCreate is not called in these tests, so what the startup sequence would have set, here the
// web base, has to be set by hand.
void TestSetupSteps::startConsole() {
    console_ = std::make_unique<ConsoleCore>(system_->programFolder());
    console_->attach(view_);
    // As the start does before the setup panel appears.
    console_->state().setWebBase(kVendor);
}

bool TestSetupSteps::makeSeedBackup(const QStringList& names, const QString& file) {
    return ::makeSeedBackup(file.isEmpty() ? program(QStringLiteral("Orsel_Person.dbk")) : file,
                            names);
}

// Both rows expect the same refusal: being registered is enough, whether or not the engine runs.
void TestSetupSteps::stepOneRefusedWithEngineRegistered_data() {
    QTest::addColumn<bool>("running");
    QTest::newRow("stopped") << false;
    QTest::newRow("running") << true;
}

void TestSetupSteps::stepOneRefusedWithEngineRegistered() {
    QFETCH(bool, running);
    QVERIFY(installEngine());
    if (running)
        os::ServiceManager().start(QStringLiteral("MSSQL$QUILLANPERSON"));
    for (const char* name : {"quillanpersonmsde.rar", "Orsel_Person.dbk", "rar"})
        QVERIFY(test_support::writeFile(program(QString::fromLatin1(name)), "x"));

    console_->installEngine();

    QCOMPARE(view_.messages.size(), 1);
    QCOMPARE(view_.messages[0].text,
             QStringLiteral("本机已经注册过本系统，请先卸载本软件再安装！"));
    QVERIFY(!QFile::exists(drive('c', QStringLiteral("rar"))));
    QVERIFY(view_.busyChanges.isEmpty());
}

void TestSetupSteps::stepOneNeedsEveryFile_data() {
    QTest::addColumn<QString>("missing");
    QTest::newRow("the engine archive") << "quillanpersonmsde.rar";
    QTest::newRow("the seed backup") << "Orsel_Person.dbk";
    QTest::newRow("the archiver") << "rar";
}

void TestSetupSteps::stepOneNeedsEveryFile() {
    QFETCH(QString, missing);
    for (const char* name : {"quillanpersonmsde.rar", "Orsel_Person.dbk", "rar"}) {
        if (missing != QLatin1String(name))
            QVERIFY(test_support::writeFile(program(QString::fromLatin1(name)), "x"));
    }

    console_->installEngine();

    QCOMPARE(view_.messages.size(), 1);
    QCOMPARE(view_.messages[0].text,
             u"检查文件不完整，请到官网下载服务器端完整rar文件包"_qs + kVendor + u"！"_qs);
    QCOMPARE(view_.busyChanges, QList<bool>({true, false}));
    QVERIFY(!QFile::exists(drive('c', QStringLiteral("quillanpersonmsde.rar"))));
    QVERIFY(!console_->findChild<QTimer*>(QStringLiteral("InstallMsde"))->isActive());
}

void TestSetupSteps::stepOneCopiesOverAndExtracts() {
    // The shipped files, and copies of earlier attempts on drive C: that are overwritten.
    QVERIFY(QFile::copy(QStringLiteral(RAR_PROGRAM), program(QStringLiteral("rar"))));
    QVERIFY(QFile::copy(QStringLiteral(ENGINE_ARCHIVE), program("quillanpersonmsde.rar")));
    QVERIFY(test_support::writeFile(program(QStringLiteral("Orsel_Person.dbk")), "seed"));
    QVERIFY(test_support::writeFile(drive('c', QStringLiteral("rar")), "old archiver"));
    QVERIFY(test_support::writeFile(drive('c', "quillanpersonmsde.rar"), "old archive"));

    console_->installEngine();

    QVERIFY(view_.messages.isEmpty());
    QCOMPARE(test_support::fileContent(drive('c', QStringLiteral("rar"))),
             test_support::fileContent(QStringLiteral(RAR_PROGRAM)));
    QCOMPARE(test_support::fileContent(drive('c', "quillanpersonmsde.rar")),
             test_support::fileContent(QStringLiteral(ENGINE_ARCHIVE)));
    QTRY_VERIFY(QFileInfo(drive('c', QStringLiteral("quillanpersonmsde/setup"))).isExecutable());
    QVERIFY(console_->findChild<QTimer*>(QStringLiteral("InstallMsde"))->isActive());
    QCOMPARE(view_.busyChanges, QList<bool>({true}));
}

void TestSetupSteps::runningSetupHoldsTheLaunchBack_data() {
    QTest::addColumn<bool>("fromExtractionFolder");
    QTest::newRow("the extracted setup runs: held back until it ends") << true;
    QTest::newRow("a setup elsewhere runs: launched at once") << false;
}

void TestSetupSteps::runningSetupHoldsTheLaunchBack() {
    QFETCH(bool, fromExtractionFolder);
    // The engine's setup program as extracted: here one that runs until it is ended.
    const QString setup = extractedSetup();
    QVERIFY(QDir().mkpath(QFileInfo(setup).path()));
    QVERIFY(QFile::copy(QStringLiteral(IDLE_PROGRAM), setup));
    const auto endLaunched = qScopeGuard([&] { endProcessesOf(setup); });
    // A program named setup already runs: the extracted one, or a copy in another folder
    // (another installation's, anyone's).
    QTemporaryDir elsewhere;
    RunningSetup other(fromExtractionFolder ? setup : elsewhere.filePath(u"setup"_qs));
    QVERIFY(other.started());

    console_->launchEngineSetup();
    if (fromExtractionFolder) {
        // A launch would show at once, as the start returns only once the new process runs.
        QCOMPARE(processesOf(setup), QList<pid_t>{other.pid()});
        other.end();
        console_->launchEngineSetup();
    }

    const QList<pid_t> launched = processesOf(setup);
    QCOMPARE(launched.size(), 1);
    QCOMPARE(commandLine(launched[0]), QFile::encodeName(setup) + '\0');
    QVERIFY(!console_->findChild<QTimer*>(QStringLiteral("InstallMsde"))->isActive());
    os::ServiceManager::waitForDetachedCommands();
}

void TestSetupSteps::stepTwoWaitsForTheExtractedSetup_data() {
    QTest::addColumn<bool>("fromExtractionFolder");
    QTest::newRow("the extracted setup runs: nothing done") << true;
    QTest::newRow("a setup elsewhere runs: the checks pass") << false;
}

void TestSetupSteps::stepTwoWaitsForTheExtractedSetup() {
    QFETCH(bool, fromExtractionFolder);
    QVERIFY(installEngine());
    QVERIFY(test_support::writeFile(program(QStringLiteral("Orsel_Person.dbk")), "seed"));
    QVERIFY(QDir().mkpath(QFileInfo(extractedSetup()).path()));
    QTemporaryDir elsewhere;
    RunningSetup setup(fromExtractionFolder ? extractedSetup() : elsewhere.filePath(u"setup"_qs));
    QVERIFY(setup.started());

    console_->initialiseDatabase();
    os::ServiceManager::waitForDetachedCommands();

    QVERIFY(view_.messages.isEmpty());
    QCOMPARE(view_.busyChanges.isEmpty(), fromExtractionFolder);
    QCOMPARE(console_->findChild<QTimer*>(QStringLiteral("installtime"))->isActive(),
             !fromExtractionFolder);
}

// The rows show the order of step 2: without the seed no start command is given, while with an old
// data file the commands have already gone out and only the arming of the installtime timer is
// withheld.
void TestSetupSteps::stepTwoChecks_data() {
    QTest::addColumn<bool>("seed");
    QTest::addColumn<QString>("oldFile");
    QTest::addColumn<bool>("startCommands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("armed");
    const QString noSeed =
        u"检查文件不完整，请到官网重新下载服务器端再操作"_qs + kVendor + u"！"_qs;
    const QString oldFiles =
        QStringLiteral("检查到d:\\data中存在旧数据文件，请先移除，旧数据以后也可以复制使用！");
    QTest::newRow("no seed backup") << false << "" << false << noSeed << false;
    QTest::newRow("an old data file")
        << true << "data/Orsel_Person.MDF" << true << oldFiles << false;
    // The file system tells letter case apart, so the old files have to be found by a comparison
    // that ignores it.
    QTest::newRow("an old log file, other case")
        << true << "data/orsel_person_log.ldf" << true << oldFiles << false;
    QTest::newRow("ready") << true << "" << true << "" << true;
}

void TestSetupSteps::stepTwoChecks() {
    QFETCH(bool, seed);
    QFETCH(QString, oldFile);
    QFETCH(bool, startCommands);
    QFETCH(QString, message);
    QFETCH(bool, armed);
    QVERIFY(installEngine());
    QVERIFY(!QFileInfo::exists(drive('d', QStringLiteral("data"))));
    if (seed)
        QVERIFY(test_support::writeFile(program(QStringLiteral("Orsel_Person.dbk")), "seed"));
    if (!oldFile.isEmpty())
        QVERIFY(test_support::writeFile(drive('d', oldFile), "old"));

    console_->initialiseDatabase();
    os::ServiceManager::waitForDetachedCommands();

    QCOMPARE(view_.messages.isEmpty() ? QString() : view_.messages[0].text, message);
    QCOMPARE(console_->findChild<QTimer*>(QStringLiteral("installtime"))->isActive(), armed);
    const auto agent = os::ServiceManager().record(QStringLiteral("SQLAgent$QUILLANPERSON"));
    QCOMPARE(agent->state == os::ServiceState::Running, startCommands);
    if (armed)
        QVERIFY(QFileInfo(drive('d', QStringLiteral("data"))).isDir());
    if (!message.isEmpty())
        QCOMPARE(view_.busyChanges.last(), false);
}

// In the second row the stored string is turned to master for connecting and back afterwards, and
// the way back replaces each "master": "Application Name=master tool" comes out as "Orsel_Person
// tool".
void TestSetupSteps::initialisationSucceeds_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    QTest::newRow("empty ConnStr: the default strings") << QString() << QString();
    QTest::newRow("master everywhere becomes Orsel_Person")
        << connStr(QStringLiteral("Orsel_Person")) + u";Application Name=master tool"_qs
        << connStr(QStringLiteral("Orsel_Person")) + u";Application Name=Orsel_Person tool"_qs;
}

void TestSetupSteps::initialisationSucceeds() {
    QFETCH(QString, stored);
    QFETCH(QString, written);
    QVERIFY(makeSeedBackup({"Ann", "Bo"}));
    QVERIFY(QDir().mkpath(drive('d', QStringLiteral("data"))));
    if (!stored.isEmpty())
        system_->config().write(Config::kConnStr, stored);

    dbadmin::initialiseDatabase(console_->config(), console_->programFolder());

    QCOMPARE(seedNames(), QStringList({"Ann", "Bo"}));
    const Config config = system_->config();
    QCOMPARE(config.read(Config::kInitStat), QStringLiteral("init is ok"));
    // The default master string turned to Orsel_Person is the default database string.
    QCOMPARE(config.read(Config::kConnStr),
             written.isEmpty() ? config.defaultDatabaseConnStr() : written);
    QCOMPARE(installLog(), QStringLiteral("ado.Execute RESTORE DATABASE Orsel_Person ok"));
    QVERIFY(QFileInfo(drive('d', QStringLiteral("data/Orsel_Person.MDF"))).isFile());
}

void TestSetupSteps::installLogAtEachFailure_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("log");
    // The path stays a marker because this function runs before init, when there is no test system
    // to ask for the program folder.
    const QString restore = QStringLiteral("RESTORE DATABASE Orsel_Person FROM DISK = '%1'");
    QTest::newRow("connection refused") << "engine stopped"
                                        << "conn.Connected 连接之前";
    // The catalog's name is matched by letter case, so "orsel_person" is not turned to master and
    // the connection asks for a database that doesn't exist yet. The log is then the same as with
    // a stopped engine.
    QTest::newRow("ConnStr names the database in other letters") << "orsel_person"
                                                                 << "conn.Connected 连接之前";
    QTest::newRow("creation failing") << "database exists" << kCreation;
    QTest::newRow("restore failing") << "no backup" << restore;
}

void TestSetupSteps::installLogAtEachFailure() {
    QFETCH(QString, failure);
    QFETCH(QString, log);
    QVERIFY(makeSeedBackup({"Ann"}));
    QVERIFY(QDir().mkpath(drive('d', QStringLiteral("data"))));
    if (failure == u"engine stopped")
        os::ServiceManager().stop(QStringLiteral("MSSQL$QUILLANPERSON"));
    if (failure == u"orsel_person") // not turned to master: the database is not there yet
        system_->config().write(Config::kConnStr, connStr(QStringLiteral("orsel_person")));
    if (failure == u"database exists")
        QVERIFY(executeAsAdministration(QStringLiteral("master"),
                                        QStringLiteral("CREATE DATABASE Orsel_Person")));
    if (failure == u"no backup")
        QVERIFY(test_support::writeFile(program(QStringLiteral("Orsel_Person.dbk")), "no backup"));

    QVERIFY_THROWS_EXCEPTION(
        os::Error, dbadmin::initialiseDatabase(console_->config(), console_->programFolder()));

    QCOMPARE(installLog(), log.contains(u"%1") ? log.arg(program("Orsel_Person.dbk")) : log);
    QCOMPARE(system_->config().read(Config::kInitStat), QString());
}

void TestSetupSteps::setupEndsTheProgramEitherWay_data() {
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("initialised") << true;
    QTest::newRow("failed") << false;
}

void TestSetupSteps::setupEndsTheProgramEitherWay() {
    QFETCH(bool, succeeds);
    QVERIFY(makeSeedBackup({"Ann"}));
    QVERIFY(QDir().mkpath(drive('d', QStringLiteral("data"))));
    if (!succeeds)
        os::ServiceManager().stop(QStringLiteral("MSSQL$QUILLANPERSON"));
    system_->config().write(Config::kInitStat, QStringLiteral("stale"));

    console_->finishInitialisation();

    QCOMPARE(view_.messages.size(), 1);
    QCOMPARE(view_.messages[0].text, succeeds
                                         ? u"初始化完成，退出后请重启计算机！"_qs
                                         : u"初始化失败，请到官网重新下载服务器端完整安装包"_qs +
                                               kVendor + u"，如果有旧数据请备份安装后导入！"_qs);
    QCOMPARE(system_->config().read(Config::kInitStat),
             succeeds ? QStringLiteral("init is ok") : QString());
    QCOMPARE(view_.endRequests, 1);
}

void TestSetupSteps::repairAfterReinstallation() {
    // The engine holds no database, but the old files of one are still in d:\data.
    const QString chosen = system_->programFolder() + QStringLiteral("chosen.dbk");
    QVERIFY(makeSeedBackup({"from the chosen backup"}, chosen));
    QVERIFY(test_support::writeFile(program(QStringLiteral("Orsel_Person.dbk")), "old seed"));
    QVERIFY(test_support::writeFile(drive('d', QStringLiteral("data/Orsel_Person.MDF")), "old"));
    QVERIFY(
        test_support::writeFile(drive('d', QStringLiteral("data/Orsel_Person_Log.LDF")), "log"));
    view_.answers = {MessageButton::Yes};
    view_.fileAnswers = {chosen};

    console_->repairDatabase();

    QCOMPARE(view_.messages.last().text, QStringLiteral("修复成功！"));
    QCOMPARE(view_.messages[0].title, QStringLiteral("修复数据库"));
    QCOMPARE(view_.fileDialogs[0][0], QStringLiteral("从备份文件修复数据库"));
    QCOMPARE(seedNames(), QStringList({"from the chosen backup"}));
    QCOMPARE(test_support::fileContent(drive('d', QStringLiteral("data/Orsel_Person.MDF.bak"))),
             QByteArray("old"));
    QCOMPARE(test_support::fileContent(drive('d', "data/Orsel_Person_Log.LDF.bak")),
             QByteArray("log"));
    QCOMPARE(test_support::fileContent(program("Orsel_Person.dbk")),
             test_support::fileContent(chosen));
    QCOMPARE(view_.endRequests, 0);
}

void TestSetupSteps::repairWithFileThatIsNoBackup() {
    QVERIFY(makeServingState());
    QVERIFY(executeAsAdministration(QStringLiteral("master"),
                                    QStringLiteral("DROP DATABASE Orsel_Person")));
    const QString chosen = system_->programFolder() + QStringLiteral("notes.txt");
    QVERIFY(test_support::writeFile(chosen, "not a backup"));
    QVERIFY(QDir().mkpath(drive('d', QStringLiteral("data"))));
    view_.answers = {MessageButton::Yes};
    view_.fileAnswers = {chosen};
    CapturedStandardError captured;
    QVERIFY(captured.isValid());

    console_->repairDatabase();

    // The box names no reason; standard error has the engine's, which names the seed it could
    // not restore.
    const QStringList written = captured.lines();
    QVERIFY2(std::any_of(written.cbegin(), written.cend(),
                         [this](const QString& line) {
                             return line.contains(program(u"Orsel_Person.dbk"_qs));
                         }),
             qPrintable(written.join(u'\n')));
    QCOMPARE(view_.messages.last().text,
             u"检测初始文件失败,可能是文件不完整,请到官网下载文件完整包重新安装"_qs + kVendor +
                 u"!"_qs);
    QCOMPARE(view_.endRequests, 0);
}

void TestSetupSteps::repairRefusedWhileTheEngineHoldsTheDatabase_data() {
    QTest::addColumn<bool>("engineStopped");
    QTest::newRow("engine running") << false;
    // The repair starts the engine, then finds the database in it.
    QTest::newRow("engine stopped") << true;
}

// The engine still holds Orsel_Person: the repair changes nothing, neither the database's files
// nor the seed backup, and the database keeps serving.
void TestSetupSteps::repairRefusedWhileTheEngineHoldsTheDatabase() {
    QFETCH(bool, engineStopped);
    const QString chosen = system_->programFolder() + QStringLiteral("chosen.dbk");
    QVERIFY(makeSeedBackup({"from the chosen backup"}, chosen));
    QVERIFY(QDir().mkpath(drive('d', QStringLiteral("data"))));
    QVERIFY(executeAsAdministration(QStringLiteral("master"), kCreation));
    QVERIFY(executeAsAdministration(
        QStringLiteral("Orsel_Person"),
        QStringLiteral("CREATE TABLE t_seed (name TEXT); INSERT INTO t_seed VALUES ('live')")));
    QVERIFY(test_support::writeFile(program(QStringLiteral("Orsel_Person.dbk")), "old seed"));
    const QString dataFile = drive('d', QStringLiteral("data/Orsel_Person.MDF"));
    const QString logFile = drive('d', QStringLiteral("data/Orsel_Person_Log.LDF"));
    QVERIFY(QFileInfo(dataFile).isFile() && QFileInfo(logFile).isFile());
    const ino_t dataBefore = inodeOf(dataFile), logBefore = inodeOf(logFile);
    if (engineStopped)
        os::ServiceManager().stop(QStringLiteral("MSSQL$QUILLANPERSON"));
    view_.answers = {MessageButton::Yes};
    view_.fileAnswers = {chosen};

    console_->repairDatabase();
    os::ServiceManager::waitForDetachedCommands();

    QCOMPARE(view_.messages.size(), 2);
    QCOMPARE(view_.messages[1].title, QStringLiteral("修复数据库"));
    QVERIFY2(view_.messages[1].text.startsWith(u"数据库引擎中仍有数据库 Orsel_Person"_qs),
             qPrintable(view_.messages[1].text));
    // The same files, neither moved nor replaced.
    QCOMPARE(inodeOf(dataFile), dataBefore);
    QCOMPARE(inodeOf(logFile), logBefore);
    QVERIFY(!QFile::exists(dataFile + u".bak"_qs));
    QVERIFY(!QFile::exists(logFile + u".bak"_qs));
    QCOMPARE(test_support::fileContent(program("Orsel_Person.dbk")), QByteArray("old seed"));
    if (engineStopped)
        QCOMPARE(os::ServiceManager().stateWord(QStringLiteral("MSSQL$QUILLANPERSON")),
                 QStringLiteral("running"));
    QCOMPARE(seedNames(), QStringList{"live"});
}

// Runs with a core application only, so no display is needed, while timers and processes still
// work.
QTEST_GUILESS_MAIN(TestSetupSteps)
#include "tst_setup_steps.moc"
