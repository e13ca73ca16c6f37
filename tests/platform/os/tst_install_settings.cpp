/*
 * Checks how os::InstallSettings reads and stores the settings of an installation, with a
 * temporary system root in place of the real one. Each test writes an install file below that
 * root, then asks the settings object for a typed value: an address, a password or a drive folder.
 * Password tests hand over a DataProtection built on a key file in the same root, so protecting
 * and restoring share one key. The root must exist before setInstallFile() or protection() is
 * called, which init() sees to for each row.
 */
#include "error_of.h"
#include "file_helpers.h"
#include "os/install_settings.h"
#include "os/system_root.h"
#include "test_system_root.h"

#include <QTest>
#include <memory>

using test_support::TestSystemRoot;

class TestInstallSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    // Destroys the root after each row. Leaving that to the assignment in init() would run the old
    // root's destructor after the new one's constructor, and both concern the one system root of
    // the process.
    void cleanup() { root_.reset(); }

    void missingFileReadsEmpty();
    void vendorBaseUrl_data();
    void vendorBaseUrl();
    void engineAdminPassword_data();
    void engineAdminPassword();
    void damagedPasswordIsAnError();
    void storedPasswordKeepsTheRest_data();
    void storedPasswordKeepsTheRest();
    void driveFolder_data();
    void driveFolder();

private:
    [[nodiscard]] static bool setInstallFile(const QByteArray& content);
    // Builds a new object on each call. Text protected through one must be restorable through
    // another, so what they share is the key file and not an object.
    os::DataProtection protection() const {
        return os::DataProtection(root_->path(QStringLiteral("machine.key")));
    }

    std::unique_ptr<TestSystemRoot> root_;
};

void TestInstallSettings::init() {
    root_ = std::make_unique<TestSystemRoot>();
    QVERIFY(root_->isValid());
}

// Static, yet it depends on root_: the path comes from the system root in force at the moment of
// the call.
bool TestInstallSettings::setInstallFile(const QByteArray& content) {
    return test_support::writeFile(os::SystemRoot::installSettingsFile(), content);
}

void TestInstallSettings::missingFileReadsEmpty() {
    const os::InstallSettings settings;
    QCOMPARE(settings.value(QStringLiteral("SocketPort")), QString());
    QCOMPARE(settings.vendorBaseUrl(), QString());
    QCOMPARE(settings.engineAdminPassword(), QString());
}

void TestInstallSettings::vendorBaseUrl_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing slash removed")
        << QByteArray("VendorBaseUrl=https://vendor.example/") << "https://vendor.example";
    // Slashes are removed at the end only, so the two after the scheme stay. The row also has a
    // lower-case key and blanks around the equals sign.
    QTest::newRow("several slashes removed")
        << QByteArray("vendorbaseurl = http://v.example:8080//") << "http://v.example:8080";
    QTest::newRow("no slash") << QByteArray("VendorBaseUrl=\"http://v.example\"")
                              << "http://v.example";
    QTest::newRow("missing") << QByteArray("Other=1") << "";
}

void TestInstallSettings::vendorBaseUrl() {
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QVERIFY(setInstallFile("[Install]\n" + line + "\n"));
    QCOMPARE(os::InstallSettings().vendorBaseUrl(), expected);
}

// The password may stand in the file protected or as plain text, and reading gives the same result
// for both.
void TestInstallSettings::engineAdminPassword_data() {
    QTest::addColumn<bool>("protect");
    QTest::newRow("stored protected") << true;
    QTest::newRow("stored clear") << false;
}

void TestInstallSettings::engineAdminPassword() {
    QFETCH(bool, protect);
    const QString password = QStringLiteral("Sa-Pass#1");
    const QString stored = protect ? protection().protect(password) : password;
    QVERIFY(setInstallFile("[Install]\nEngineAdminPassword=" + stored.toUtf8() + "\n"));
    const os::InstallSettings settings(os::SystemRoot::installSettingsFile(), protection());
    QCOMPARE(settings.engineAdminPassword(), password);
}

void TestInstallSettings::damagedPasswordIsAnError() {
    // Two letters added to a valid protected text damage it. That must raise an error; handing the
    // text back as if it were a plain password would hide the damage.
    QVERIFY(setInstallFile("[Install]\nEngineAdminPassword=" + protection().protect("x").toUtf8() +
                           "AA\n"));
    const os::InstallSettings settings(os::SystemRoot::installSettingsFile(), protection());
    QVERIFY(errorOf([&] {
                settings.engineAdminPassword();
            }).startsWith(QStringLiteral("The protected value cannot be restored")));
}

void TestInstallSettings::storedPasswordKeepsTheRest_data() {
    QTest::addColumn<QByteArray>("before"); // empty: no file, not even its folder
    QTest::newRow("no file") << QByteArray();
    // The section exists without a password and uses CR LF, so the new line has to join it without
    // touching the others.
    QTest::newRow("other settings and a comment")
        << QByteArray("; written by the installation\r\n[Install]\r\nVendorBaseUrl=http://v\r\n"
                      "SocketPort=2111\r\n");
    QTest::newRow("a clear password replaced")
        << QByteArray("[Install]\nEngineAdminPassword=old-clear\nSocketPort=1\n[Other]\nK=V\n");
}

void TestInstallSettings::storedPasswordKeepsTheRest() {
    QFETCH(QByteArray, before);
    const QString file = os::SystemRoot::installSettingsFile();
    if (!before.isEmpty())
        QVERIFY(setInstallFile(before));
    const os::InstallSettings settings(file, protection());
    settings.storeEngineAdminPassword(QStringLiteral("New-Sa#2"));

    // Read through the object that existed before the store, so it must not answer with an older
    // value.
    QCOMPARE(settings.engineAdminPassword(), QStringLiteral("New-Sa#2"));
    const QByteArray after = test_support::fileContent(file);
    // The new password must not appear in the file as plain text, even where the old one did.
    QVERIFY(!after.contains("New-Sa#2"));
    // Apart from the password's own line, every line is as it was.
    const auto withoutPassword = [](const QByteArray& content) {
        // Splitting at LF leaves any CR at the end of its line, so a changed line end counts as a
        // difference.
        QList<QByteArray> lines = content.split('\n');
        lines.removeIf([](const QByteArray& line) { return line.startsWith("EngineAdmin"); });
        return lines;
    };
    // Without a file beforehand, what remains besides the password is a newly created [Install]
    // section.
    QCOMPARE(withoutPassword(after), withoutPassword(before.isEmpty() ? "[Install]\n" : before));
}

void TestInstallSettings::driveFolder_data() {
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("expected"); // "<root>" stands for the system root
    QTest::newRow("default, lower case") << QChar(u'c') << "<root>/var/lib/vevuvevod/drives/c";
    QTest::newRow("default, upper case") << QChar(u'C') << "<root>/var/lib/vevuvevod/drives/c";
    // A configured folder is used as it stands: it loses the trailing slash written in the file
    // and is not put below the system root, unlike the default.
    QTest::newRow("DriveD set") << QChar(u'd') << "/srv/data";
    QTest::newRow("DriveD set, upper case") << QChar(u'D') << "/srv/data";
}

void TestInstallSettings::driveFolder() {
    QFETCH(QChar, letter);
    QFETCH(QString, expected);
    QVERIFY(setInstallFile("[Install]\nDriveD=/srv/data/\n"));
    expected.replace(QStringLiteral("<root>"), root_->path());
    QCOMPARE(os::InstallSettings().driveFolder(letter), expected);
}

QTEST_GUILESS_MAIN(TestInstallSettings)
#include "tst_install_settings.moc"
