// The engine's setup program: quiet mode, its settings file, and its window.
#include "engine/connection.h"
#include "engine/instance.h"
#include "file_helpers.h"
#include "file_modes.h"
#include "os/data_protection.h"
#include "os/install_settings.h"
#include "os/service_manager.h"
#include "setup_window.h"
#include "test_system_root.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Setup-Pass#1");

QString connectionString(const QString& catalog) {
    return u"Provider=SQLOLEDB.1;Password="_qs + kPassword +
           u";Persist Security Info=True;User ID=sa;Initial Catalog="_qs + catalog +
           u";Data Source=127.0.0.1\\QUILLANPERSON"_qs;
}

} // namespace

class TestEngineSetup : public QObject {
    Q_OBJECT
private slots:
    void init();

    void quietSetupMakesAUsableInstance();
    void quietSetupMakesInstanceForItsOwnerAlone_data();
    void quietSetupMakesInstanceForItsOwnerAlone();
    void secondSetupIsRefused();
    void setupWithoutPasswordInstallsNothing();
    void windowInstallsWhenConfirmed();
    void windowCancelledInstallsNothing();

private:
    // Runs a copy of the setup program in a folder of its own with that settings file: its exit
    // code, or -1 when it could not run or did not end normally.
    int runQuietSetup(const QByteArray& settings);

    std::unique_ptr<test_support::TestSystemRoot> root_;
};

void TestEngineSetup::init() {
    root_ = std::make_unique<test_support::TestSystemRoot>();
    QVERIFY(root_->isValid());
}

int TestEngineSetup::runQuietSetup(const QByteArray& settings) {
    const QString folder = root_->path(u"package"_qs);
    if (!test_support::writeFile(folder + u"/setup.ini"_qs, settings))
        return -1;
    QFile::remove(folder + u"/setup"_qs);
    if (!QFile::copy(QStringLiteral(SETUP_PROGRAM), folder + u"/setup"_qs))
        return -1;
    QProcess setup;
    setup.start(folder + u"/setup"_qs, {u"/quiet"_qs});
    if (!setup.waitForFinished(60000) || setup.exitStatus() != QProcess::NormalExit)
        return -1;
    return setup.exitCode();
}

void TestEngineSetup::quietSetupMakesAUsableInstance() {
    // The installation protects the password the way it protects every stored password.
    const QByteArray protectedPassword = os::DataProtection().protect(kPassword).toUtf8();
    QCOMPARE(runQuietSetup("[Setup]\nSAPassword=" + protectedPassword + "\n"), 0);

    os::ServiceManager services;
    for (const QString& name : {u"MSSQL$QUILLANPERSON"_qs, u"SQLAgent$quillanperson"_qs}) {
        QCOMPARE(services.stateWord(name), u"stop"_qs);
        QCOMPARE(services.record(name)->startMode, os::StartMode::Manual);
    }
    services.runCommandLine(u"sc config MSSQL$quillanperson start= auto"_qs);
    services.runCommandLine(u"sc start MSSQL$quillanperson"_qs);

    QVERIFY(QDir().mkpath(os::InstallSettings().driveFolder(u'd') + u"/data"_qs));
    engine::Connection master(connectionString(u"master"_qs));
    master.setAdministrationAllowed(true);
    master.execute(QStringLiteral(
        "create database Orsel_Person ON (NAME = 'Orsel_Person', "
        "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
        "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
        "10%) COLLATE Chinese_PRC_CI_AS"));
    engine::Connection database(connectionString(u"Orsel_Person"_qs));
    database.open();
    QCOMPARE(database.databaseName(), u"Orsel_Person"_qs);
}

void TestEngineSetup::quietSetupMakesInstanceForItsOwnerAlone_data() {
    QTest::addColumn<uint>("umask");
    QTest::newRow("umask 0022") << 022u;
    QTest::newRow("umask 0000") << 0u;
}

// The instance holds the catalog with the logins' hashes: whatever the umask the setup program
// runs under, its folders are 0700 and its files 0600.
void TestEngineSetup::quietSetupMakesInstanceForItsOwnerAlone() {
    QFETCH(uint, umask);
    {
        const test_support::ScopedUmask mask(umask);
        QCOMPARE(runQuietSetup("[Setup]\nSAPassword=" + kPassword.toUtf8() + "\n"), 0);
    }

    const QStringList made =
        test_support::folderTree(engine::instanceFolder(engine::kDefaultInstance));
    QVERIFY(made.contains(engine::instanceFolder(engine::kDefaultInstance) + u"/master.db"_qs));
    QCOMPARE(test_support::notOwnerOnly(made), QStringList());
}

void TestEngineSetup::secondSetupIsRefused() {
    QCOMPARE(runQuietSetup("[Setup]\nSAPassword=" + kPassword.toUtf8() + "\n"), 0);
    QCOMPARE(runQuietSetup("[Setup]\nSAPassword=other\n"), 1);
    os::ServiceManager().start(engine::engineServiceName(engine::kDefaultInstance));
    engine::Connection master(connectionString(u"master"_qs));
    master.open();
}

void TestEngineSetup::setupWithoutPasswordInstallsNothing() {
    QCOMPARE(runQuietSetup("[Setup]\nInstance=QUILLANPERSON\n"), 1);
    QVERIFY(!engine::instanceExists(engine::kDefaultInstance));
    QCOMPARE(os::ServiceManager().stateWord(u"MSSQL$QUILLANPERSON"_qs), u"not_service"_qs);
}

void TestEngineSetup::windowInstallsWhenConfirmed() {
    SetupWindow window(engine::kDefaultInstance,
                       [] { engine::installInstance(engine::kDefaultInstance, kPassword); });
    window.show();
    QVERIFY(!engine::instanceExists(engine::kDefaultInstance));
    auto* install = window.findChild<QPushButton*>(u"InstallButton"_qs);
    auto* label = window.findChild<QLabel*>(u"MessageLabel"_qs);
    QVERIFY(label->text().contains(u"MSSQL$QUILLANPERSON"_qs));
    QTest::mouseClick(install, Qt::LeftButton);
    QCOMPARE(label->text(), u"安装完成。"_qs);
    QVERIFY(window.installed());
    QVERIFY(engine::instanceExists(engine::kDefaultInstance));
    QVERIFY(!install->isEnabled());

    // Installing again fails and says why.
    SetupWindow again(engine::kDefaultInstance,
                      [] { engine::installInstance(engine::kDefaultInstance, kPassword); });
    QTest::mouseClick(again.findChild<QPushButton*>(u"InstallButton"_qs), Qt::LeftButton);
    QVERIFY(again.findChild<QLabel*>(u"MessageLabel"_qs)->text().startsWith(u"安装失败："_qs));
    QVERIFY(!again.installed());
}

void TestEngineSetup::windowCancelledInstallsNothing() {
    bool called = false;
    SetupWindow window(engine::kDefaultInstance, [&called] { called = true; });
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>(u"CancelButton"_qs), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QVERIFY(!called);
    QCOMPARE(window.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestEngineSetup)
#include "tst_engine_setup.moc"
