// The administration's setup and repair routines on the real engine, without a console: the
// checks before the initialisation, the initialisation that creates or joins Orsel_Person and the
// engine's reason when it fails, the repair's three ends, and the unattended setup's steps with
// their outcomes.
#include "console_test_support.h"
#include "dbadmin/database_initialisation.h"
#include "dbadmin/engine_installation.h"
#include "dbadmin/repair.h"
#include "dbadmin/unattended_setup.h"
#include "engine/query.h"
#include "file_helpers.h"
#include "file_modes.h"
#include "serving_state.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

using dbadmin::SetupStep;

const QString kVendor = QStringLiteral("http://www.example.invalid");

QString drive(char letter, const QString& relative) {
    return os::InstallSettings().driveFolder(QLatin1Char(letter)) + u'/' + relative;
}

QStringList seedNames() {
    return namesIn(u"t_seed"_qs, u"(no database)"_qs);
}

} // namespace

class TestSetupRoutines : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void checksBeforeTheInitialisation_data();
    void checksBeforeTheInitialisation();
    void initialisationCreatesThenJoins();
    void failedInitialisationCarriesTheEnginesReason();
    void repairFrom_data();
    void repairFrom();
    void unattendedSetupSteps_data();
    void unattendedSetupSteps();

private:
    QString program(const QString& name) const { return system_->programFolder() + name; }
    Config config() const { return system_->config(); }

    std::unique_ptr<ConsoleTestSystem> system_;
};

void TestSetupRoutines::init() {
    system_ = std::make_unique<ConsoleTestSystem>(kVendor);
    QVERIFY(system_->isValid());
    QVERIFY(addInstallSettings(os::SystemRoot::installSettingsFile(), 0));
    QVERIFY(QDir().mkpath(os::InstallSettings().driveFolder(u'c')));
}

void TestSetupRoutines::cleanup() {
    // The engine's start commands that a routine handed over end before their root goes.
    os::ServiceManager::waitForDetachedCommands();
    system_.reset();
}

void TestSetupRoutines::checksBeforeTheInitialisation_data() {
    QTest::addColumn<bool>("seed");
    QTest::addColumn<QString>("oldFile"); // below drive D:; empty: none
    QTest::addColumn<int>("check");
    QTest::addColumn<QString>("text");
    using Check = dbadmin::InitialisationCheck;
    QTest::newRow("no seed backup")
        << false << QString() << int(Check::SeedMissing)
        << u"检查文件不完整，请到官网重新下载服务器端再操作"_qs + kVendor + u"！"_qs;
    QTest::newRow("an old data file")
        << true << "data/Orsel_Person.MDF" << int(Check::OldDataFiles)
        << "检查到d:\\data中存在旧数据文件，请先移除，旧数据以后也可以复制使用！";
    QTest::newRow("an old log file")
        << true << "data/Orsel_Person_Log.LDF" << int(Check::OldDataFiles)
        << "检查到d:\\data中存在旧数据文件，请先移除，旧数据以后也可以复制使用！";
    QTest::newRow("ready") << true << QString() << int(Check::Ready) << QString();
}

void TestSetupRoutines::checksBeforeTheInitialisation() {
    QFETCH(bool, seed);
    QFETCH(QString, oldFile);
    QFETCH(int, check);
    QFETCH(QString, text);
    if (seed)
        QVERIFY(test_support::writeFile(program(u"Orsel_Person.dbk"_qs), "seed"));
    if (!oldFile.isEmpty())
        QVERIFY(test_support::writeFile(drive('d', oldFile), "old"));

    const auto found = dbadmin::prepareInitialisation(config(), system_->programFolder());

    QCOMPARE(int(found), check);
    QCOMPARE(dbadmin::initialisationCheckText(found, kVendor), text);
    // Only a check that passed makes the data folder, for the server's user alone.
    if (found == dbadmin::InitialisationCheck::Ready)
        QCOMPARE(test_support::notOwnerOnly({drive('d', u"data"_qs)}), QStringList());
}

void TestSetupRoutines::initialisationCreatesThenJoins() {
    QVERIFY(makeSeedBackup(program(u"Orsel_Person.dbk"_qs), {"Ann", "Bo"}));
    QVERIFY(QDir().mkpath(drive('d', u"data"_qs)));

    QCOMPARE(dbadmin::initialiseDatabase(config(), system_->programFolder()),
             dbadmin::Initialisation::Created);
    QCOMPARE(seedNames(), QStringList({"Ann", "Bo"}));
    QCOMPARE(config().read(Config::kInitStat), u"init is ok"_qs);

    // A second program folder on the same engine joins the database as it is, once it holds the
    // tables of a real seed (t_param stands for them).
    QVERIFY(executeAsAdministration(u"Orsel_Person"_qs, u"CREATE TABLE t_param (name TEXT)"_qs));
    const QTemporaryDir second;
    const QString secondFolder = second.path() + u'/';
    QVERIFY(QFile::copy(program(u"Orsel_Person.dbk"_qs), secondFolder + u"Orsel_Person.dbk"_qs));
    const Config secondConfig(secondFolder, os::InstallSettings(), os::DataProtection());
    QCOMPARE(dbadmin::initialiseDatabase(secondConfig, secondFolder),
             dbadmin::Initialisation::Joined);
    QCOMPARE(secondConfig.read(Config::kInitStat), u"init is ok"_qs);
    QCOMPARE(seedNames(), QStringList({"Ann", "Bo"}));
}

void TestSetupRoutines::failedInitialisationCarriesTheEnginesReason() {
    QVERIFY(makeSeedBackup(program(u"chosen.dbk"_qs), {"Ann"}));
    QVERIFY(QDir().mkpath(drive('d', u"data"_qs)));
    QVERIFY(test_support::writeFile(program(u"Orsel_Person.dbk"_qs), "no backup"));

    QString reason;
    try {
        dbadmin::initialiseDatabase(config(), system_->programFolder());
    } catch (const os::Error& error) {
        reason = error.message();
    }

    // The engine names the file that it could not restore.
    QVERIFY2(reason.contains(program(u"Orsel_Person.dbk"_qs)), qPrintable(reason));
    QCOMPARE(config().read(Config::kInitStat), QString());
}

void TestSetupRoutines::repairFrom_data() {
    QTest::addColumn<QString>("state");  // "reinstalled", "held" or "not a backup"
    QTest::addColumn<QString>("reason"); // part of the reason; empty: no failure
    QTest::addColumn<QStringList>("names");
    QTest::newRow("after a reinstallation")
        << "reinstalled" << QString() << QStringList{"from the chosen backup"};
    QTest::newRow("the engine holds the database") << "held" << QString() << QStringList{"live"};
    QTest::newRow("a file that is not a backup")
        << "not a backup"
        << "Orsel_Person.dbk" << QStringList{"(no database)"};
}

void TestSetupRoutines::repairFrom() {
    QFETCH(QString, state);
    QFETCH(QString, reason);
    QFETCH(QStringList, names);
    QString chosen = program(u"chosen.dbk"_qs);
    QVERIFY(makeSeedBackup(chosen, {"from the chosen backup"}));
    QVERIFY(QDir().mkpath(drive('d', u"data"_qs)));
    if (state == u"held") {
        QVERIFY(executeAsAdministration(u"master"_qs, u"CREATE DATABASE Orsel_Person"_qs));
        QVERIFY(executeAsAdministration(u"Orsel_Person"_qs,
                                        u"CREATE TABLE t_seed (name TEXT);"
                                        u"INSERT INTO t_seed VALUES ('live')"_qs));
    }
    if (state == u"not a backup") {
        chosen = program(u"notes.txt"_qs);
        QVERIFY(test_support::writeFile(chosen, "not a backup"));
    }

    QString told;
    std::optional<dbadmin::Repair> repair;
    try {
        repair = dbadmin::repairFrom(config(), system_->programFolder(), chosen);
    } catch (const os::Error& error) {
        told = error.message();
    }
    os::ServiceManager::waitForDetachedCommands();

    QVERIFY2(reason.isEmpty() ? told.isEmpty() : told.contains(reason), qPrintable(told));
    if (reason.isEmpty())
        QCOMPARE(repair, std::optional(state == u"held" ? dbadmin::Repair::DatabaseHeld
                                                        : dbadmin::Repair::Done));
    QCOMPARE(seedNames(), names);
}

void TestSetupRoutines::unattendedSetupSteps_data() {
    QTest::addColumn<bool>("withEngine");
    QTest::addColumn<bool>("oldDataFile");
    QTest::addColumn<QList<SetupStep>>("ended");
    QTest::addColumn<QString>("reason"); // the last step's; empty: the setup succeeded
    QTest::newRow("the database alone")
        << false << false
        << QList<SetupStep>{SetupStep::CheckInitialisation, SetupStep::InitialiseDatabase}
        << QString();
    QTest::newRow("old data files")
        << false << true << QList<SetupStep>{SetupStep::CheckInitialisation}
        << "检查到d:\\data中存在旧数据文件，请先移除，旧数据以后也可以复制使用！";
    // The engine's installation needs what ships beside the executable; only the seed does.
    QTest::newRow("the engine without its archive")
        << true << false << QList<SetupStep>{SetupStep::CopyInstallationFiles}
        << dbadmin::shippedFilesMissingText(kVendor);
}

void TestSetupRoutines::unattendedSetupSteps() {
    QFETCH(bool, withEngine);
    QFETCH(bool, oldDataFile);
    QFETCH(QList<SetupStep>, ended);
    QFETCH(QString, reason);
    QVERIFY(makeSeedBackup(program(u"Orsel_Person.dbk"_qs), {"Ann"}));
    if (oldDataFile)
        QVERIFY(test_support::writeFile(drive('d', u"data/Orsel_Person.MDF"_qs), "old"));
    dbadmin::UnattendedSetup setup(config(), system_->programFolder(), kVendor, withEngine);
    QList<SetupStep> endedSteps;
    connect(&setup, &dbadmin::UnattendedSetup::stepEnded,
            [&endedSteps](const dbadmin::SetupOutcome& outcome) { endedSteps << outcome.step; });
    QSignalSpy finished(&setup, &dbadmin::UnattendedSetup::finished);

    setup.start();

    QVERIFY(finished.size() == 1 || finished.wait(60000));
    const auto outcome = finished[0][0].value<dbadmin::SetupOutcome>();
    QCOMPARE(endedSteps, ended);
    QCOMPARE(outcome.step, ended.last());
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(config().read(Config::kInitStat), reason.isEmpty() ? u"init is ok"_qs : QString());
    QCOMPARE(seedNames(), reason.isEmpty() ? QStringList{"Ann"} : QStringList{"(no database)"});
}

QTEST_GUILESS_MAIN(TestSetupRoutines)
#include "tst_setup_routines.moc"
