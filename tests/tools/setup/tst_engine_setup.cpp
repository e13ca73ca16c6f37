// The engine's setup program: quiet mode with the installation's stored sa password, and its
// window, which asks for the password when none is stored and stores it protected.
#include "engine/connection.h"
#include "engine/instance.h"
#include "file_helpers.h"
#include "file_modes.h"
#include "os/data_protection.h"
#include "os/error.h"
#include "os/install_settings.h"
#include "os/service_manager.h"
#include "os/system_root.h"
#include "setup_settings.h"
#include "setup_window.h"
#include "test_system_root.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Setup-Pass#1");

QString connectionString(const QString& catalog, const QString& password = kPassword) {
    return u"Provider=SQLOLEDB.1;Password="_qs + password +
           u";Persist Security Info=True;User ID=sa;Initial Catalog="_qs + catalog +
           u";Data Source=127.0.0.1\\QUILLANPERSON"_qs;
}

// Whether the login sa opens master with that password; the engine service is started for it.
bool saLogsInWith(const QString& password) {
    // Stands before the try, so an error thrown while starting the service leaves the function
    // instead of counting as a refused login.
    os::ServiceManager().start(engine::engineServiceName(engine::kDefaultInstance));
    try {
        engine::Connection master(connectionString(u"master"_qs, password));
        master.open();
        return true;
    } catch (const os::Error&) {
        // Each os::Error gives false, whether the password was wrong or the engine could not be
        // reached. The tests therefore rely on a true result only.
        return false;
    }
}

// The defaults are the answer for a run that gave no exit code: runQuietSetup() returns {} then,
// so -1 can't be mistaken for the program's own 0 or 1.
struct Finished {
    int exitCode = -1;
    QByteArray err;
};

} // namespace

// QtTest runs each private slot as a test on this one object, with init() before and cleanup()
// after it, and once for each row where a _data slot supplies rows.
class TestEngineSetup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { root_.reset(); }

    void quietSetupMakesAUsableInstance();
    void quietSetupMakesInstanceForItsOwnerAlone_data();
    void quietSetupMakesInstanceForItsOwnerAlone();
    void secondSetupIsRefused();
    void quietSetupWithoutStoredPasswordInstallsNothing();
    void windowWithStoredPasswordAsksForNone();
    void windowStoresTypedPasswordProtected();
    void windowRefusesUnusablePasswords_data();
    void windowRefusesUnusablePasswords();
    void windowNeverStoresPasswordOverInstalledInstance();
    void windowCancelledInstallsNothing();

private:
    // Runs a copy of the setup program in quiet mode from a folder that holds nothing else, as
    // the engine archive leaves it. exitCode -1 when it could not run or did not end normally.
    Finished runQuietSetup();
    // Callers must check the result: without the setting, quiet setup exits with 1, which would
    // look like a failure of the setup program itself.
    [[nodiscard]] bool storePassword(const QString& password) const {
        return root_->writeInstallSettings(
            "EngineAdminPassword=" + os::DataProtection().protect(password).toUtf8() + "\n");
    }

    // Held by pointer because the test object outlives the single tests: init() makes a new root
    // for each and cleanup() drops it, so no installation is carried over to the next test.
    std::unique_ptr<test_support::TestSystemRoot> root_;
};

void TestEngineSetup::init() {
    root_ = std::make_unique<test_support::TestSystemRoot>();
    QVERIFY(root_->isValid());
}

Finished TestEngineSetup::runQuietSetup() {
    const QString folder = root_->path(u"quillanpersonmsde"_qs);
    QDir().mkpath(folder);
    // QFile::copy() does not overwrite, so without this the second run within one test would
    // return -1 instead of the program's exit code.
    QFile::remove(folder + u"/setup"_qs);
    if (!QFile::copy(QStringLiteral(SETUP_PROGRAM), folder + u"/setup"_qs))
        return {};
    QProcess setup;
    setup.start(folder + u"/setup"_qs, {u"/quiet"_qs});
    // waitForFinished() is also false when the program never started. A crash counts as finished,
    // so the exit status has to be looked at separately.
    if (!setup.waitForFinished(60000) || setup.exitStatus() != QProcess::NormalExit)
        return {};
    return {setup.exitCode(), setup.readAllStandardError()};
}

void TestEngineSetup::quietSetupMakesAUsableInstance() {
    QVERIFY(storePassword(kPassword));
    QCOMPARE(runQuietSetup().exitCode, 0);

    os::ServiceManager services;
    // The service names vary in letter case, here and in the sc commands below, and both spellings
    // must reach the same service.
    for (const QString& name : {u"MSSQL$QUILLANPERSON"_qs, u"SQLAgent$quillanperson"_qs}) {
        QCOMPARE(services.stateWord(name), u"stop"_qs);
        // The state comparison above leaves the test when the service is missing, so the record is
        // not dereferenced for an unknown name.
        QCOMPARE(services.record(name)->startMode, os::StartMode::Manual);
    }
    // The space after "start=" belongs to the syntax of sc. Setting the start mode to auto does
    // not start the service now, hence the separate start command.
    services.runCommandLine(u"sc config MSSQL$quillanperson start= auto"_qs);
    services.runCommandLine(u"sc start MSSQL$quillanperson"_qs);

    // The statement below puts its files into d:\data, so that folder is made first, under the
    // folder that stands for drive d.
    QVERIFY(QDir().mkpath(os::InstallSettings().driveFolder(u'd') + u"/data"_qs));
    engine::Connection master(connectionString(u"master"_qs));
    master.setAdministrationAllowed(true);
    master.execute(QStringLiteral(
        "create database Orsel_Person ON (NAME = 'Orsel_Person', "
        "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
        "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
        "10%) COLLATE Chinese_PRC_CI_AS"));
    // A second connection shows that the new database opens by its name, not just that the create
    // statement raised no error.
    engine::Connection database(connectionString(u"Orsel_Person"_qs));
    database.open();
    QCOMPARE(database.databaseName(), u"Orsel_Person"_qs);
}

void TestEngineSetup::quietSetupMakesInstanceForItsOwnerAlone_data() {
    QTest::addColumn<uint>("umask");
    // With umask 0022 files made with default modes come out as 0644 and folders as 0755; with
    // 0000 they are 0666 and 0777. Neither row passes unless setup narrows the modes itself.
    QTest::newRow("umask 0022") << 022u;
    QTest::newRow("umask 0000") << 0u;
}

// The instance holds the catalog with the logins' hashes: whatever the umask the setup program
// runs under, its folders are 0700 and its files 0600.
void TestEngineSetup::quietSetupMakesInstanceForItsOwnerAlone() {
    QFETCH(uint, umask);
    {
        // The child process inherits this umask. The block ends before the checks, so the test
        // program's own umask is back by then.
        const test_support::ScopedUmask mask(umask);
        QVERIFY(storePassword(kPassword));
        QCOMPARE(runQuietSetup().exitCode, 0);
    }

    const QStringList made =
        test_support::folderTree(engine::instanceFolder(engine::kDefaultInstance));
    // Guards the next check: an empty or wrong folder list would hold no offending path and pass
    // unnoticed.
    QVERIFY(made.contains(engine::instanceFolder(engine::kDefaultInstance) + u"/master.db"_qs));
    QCOMPARE(test_support::notOwnerOnly(made), QStringList());
}

void TestEngineSetup::secondSetupIsRefused() {
    QVERIFY(storePassword(kPassword));
    QCOMPARE(runQuietSetup().exitCode, 0);
    // A different password tells the two runs apart: had the second one replaced the instance, the
    // login with kPassword below would fail.
    QVERIFY(storePassword(u"other"_qs));
    QCOMPARE(runQuietSetup().exitCode, 1);
    QVERIFY(saLogsInWith(kPassword));
}

void TestEngineSetup::quietSetupWithoutStoredPasswordInstallsNothing() {
    // The settings file exists and holds another setting, so it is the absent password that stops
    // setup, not an absent file.
    QVERIFY(root_->writeInstallSettings("SocketPort=2111\n"));
    const Finished finished = runQuietSetup();
    QCOMPARE(finished.exitCode, 1);
    QCOMPARE(finished.err, "setup: No password for the login sa: the installation setting "
                           "EngineAdminPassword in " +
                               os::SystemRoot::installSettingsFile().toUtf8() + " is not set.\n");
    QVERIFY(!engine::instanceExists(engine::kDefaultInstance));
    QCOMPARE(os::ServiceManager().stateWord(u"MSSQL$QUILLANPERSON"_qs), u"not_service"_qs);
}

void TestEngineSetup::windowWithStoredPasswordAsksForNone() {
    QVERIFY(storePassword(kPassword));
    // asksPassword depends on what is stored at the time of this call, so the settings must be
    // written before it.
    const WindowSetup setup = windowSetup();
    SetupWindow window(engine::kDefaultInstance, setup.asksPassword, setup.install);
    window.show();
    QVERIFY(!window.findChild<QLineEdit*>(u"PasswordEdit"_qs));
    auto* label = window.findChild<QLabel*>(u"MessageLabel"_qs);
    QVERIFY(label->text().contains(u"MSSQL$QUILLANPERSON"_qs));
    auto* install = window.findChild<QPushButton*>(u"InstallButton"_qs);
    QTest::mouseClick(install, Qt::LeftButton);
    // Nothing waits between the click and this check, so the installation has to finish within the
    // click's handling.
    QCOMPARE(label->text(), u"安装完成。"_qs);
    QVERIFY(window.installed());
    QVERIFY(!install->isEnabled());
    QVERIFY(saLogsInWith(kPassword));

    // Installing again fails and says why.
    SetupWindow again(engine::kDefaultInstance, setup.asksPassword, setup.install);
    QTest::mouseClick(again.findChild<QPushButton*>(u"InstallButton"_qs), Qt::LeftButton);
    QVERIFY(again.findChild<QLabel*>(u"MessageLabel"_qs)->text().startsWith(u"安装失败："_qs));
    QVERIFY(!again.installed());
}

void TestEngineSetup::windowStoresTypedPasswordProtected() {
    // An unrelated setting is there beforehand so that the last check can show that storing the
    // password keeps it.
    QVERIFY(root_->writeInstallSettings("VendorBaseUrl=http://v.example\n"));
    const WindowSetup setup = windowSetup();
    QVERIFY(setup.asksPassword);
    SetupWindow window(engine::kDefaultInstance, setup.asksPassword, setup.install);
    window.show();
    QTest::keyClicks(window.findChild<QLineEdit*>(u"PasswordEdit"_qs), kPassword);
    QTest::keyClicks(window.findChild<QLineEdit*>(u"ConfirmationEdit"_qs), kPassword);
    QTest::mouseClick(window.findChild<QPushButton*>(u"InstallButton"_qs), Qt::LeftButton);
    QCOMPARE(window.findChild<QLabel*>(u"MessageLabel"_qs)->text(), u"安装完成。"_qs);

    QVERIFY(saLogsInWith(kPassword));
    const os::InstallSettings settings;
    QCOMPARE(settings.engineAdminPassword(), kPassword);
    // engineAdminPassword() gives the password in plain form, while value() gives the text as
    // stored, which must be the protected form.
    QVERIFY(os::DataProtection::isProtected(settings.value(u"EngineAdminPassword"_qs)));
    QCOMPARE(settings.vendorBaseUrl(), u"http://v.example"_qs);
}

void TestEngineSetup::windowRefusesUnusablePasswords_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    // Both fields are equal here, so only the check for an empty password can refuse them. The
    // next row is the reverse: neither is empty, and they differ in the last character, 1 against
    // 2.
    QTest::newRow("empty") << ""
                           << ""
                           << "请输入 sa 的密码。";
    QTest::newRow("confirmation differs") << kPassword << "Setup-Pass#2"
                                          << "两次输入的密码不一致，请重新输入。";
}

void TestEngineSetup::windowRefusesUnusablePasswords() {
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    const WindowSetup setup = windowSetup();
    SetupWindow window(engine::kDefaultInstance, setup.asksPassword, setup.install);
    window.show();
    QTest::keyClicks(window.findChild<QLineEdit*>(u"PasswordEdit"_qs), password);
    QTest::keyClicks(window.findChild<QLineEdit*>(u"ConfirmationEdit"_qs), confirmation);
    auto* install = window.findChild<QPushButton*>(u"InstallButton"_qs);
    QTest::mouseClick(install, Qt::LeftButton);
    QCOMPARE(window.findChild<QLabel*>(u"MessageLabel"_qs)->text(), message);
    // The user can try again: nothing was installed or stored.
    QVERIFY(install->isEnabled());
    QVERIFY(!window.installed());
    QVERIFY(!engine::instanceExists(engine::kDefaultInstance));
    // This test writes no settings, so the mere existence of the file would mean that the refused
    // attempt stored something.
    QVERIFY(!QFile::exists(os::SystemRoot::installSettingsFile()));
}

void TestEngineSetup::windowNeverStoresPasswordOverInstalledInstance() {
    // An installed instance whose password the installation has lost: a new password would not
    // be the instance's, so none is stored.
    engine::installInstance(engine::kDefaultInstance, kPassword);
    const WindowSetup setup = windowSetup();
    SetupWindow window(engine::kDefaultInstance, setup.asksPassword, setup.install);
    window.show();
    QTest::keyClicks(window.findChild<QLineEdit*>(u"PasswordEdit"_qs), u"New-Pass#3"_qs);
    QTest::keyClicks(window.findChild<QLineEdit*>(u"ConfirmationEdit"_qs), u"New-Pass#3"_qs);
    QTest::mouseClick(window.findChild<QPushButton*>(u"InstallButton"_qs), Qt::LeftButton);
    QVERIFY(window.findChild<QLabel*>(u"MessageLabel"_qs)->text().startsWith(u"安装失败："_qs));
    // Checked together with the login below: the refused password is not stored, and the instance
    // keeps its old one.
    QCOMPARE(os::InstallSettings().engineAdminPassword(), QString());
    QVERIFY(saLogsInWith(kPassword));
}

void TestEngineSetup::windowCancelledInstallsNothing() {
    // Declared before the window because the install function holds a reference to it. That
    // function replaces the real installation and only records that it was called.
    bool called = false;
    SetupWindow window(engine::kDefaultInstance, false,
                       [&called](const QString&) { called = true; });
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>(u"CancelButton"_qs), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QVERIFY(!called);
    // Rejected is also the result of a dialog that was never closed, so the visibility check above
    // is what shows that the button closed the window.
    QCOMPARE(window.result(), int(QDialog::Rejected));
}

// Creates the QApplication that the setup windows need; a main function without a GUI could not
// show widgets.
QTEST_MAIN(TestEngineSetup)
#include "tst_engine_setup.moc"
