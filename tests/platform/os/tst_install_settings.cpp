#include "error_of.h"
#include "os/install_settings.h"
#include "os/system_root.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestInstallSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { qunsetenv("VEVUVEVOD_ROOT"); }

    void missingFileReadsEmpty();
    void vendorBaseUrl_data();
    void vendorBaseUrl();
    void engineAdminPassword_data();
    void engineAdminPassword();
    void damagedPasswordIsAnError();
    void driveFolder_data();
    void driveFolder();

private:
    void setInstallFile(const QByteArray& content);
    os::DataProtection protection() const {
        return os::DataProtection(dir_->filePath(QStringLiteral("machine.key")));
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestInstallSettings::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("VEVUVEVOD_ROOT", dir_->path().toLocal8Bit());
}

void TestInstallSettings::setInstallFile(const QByteArray& content) {
    const QString path = os::SystemRoot::installSettingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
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
    QTest::newRow("several slashes removed")
        << QByteArray("vendorbaseurl = http://v.example:8080//") << "http://v.example:8080";
    QTest::newRow("no slash") << QByteArray("VendorBaseUrl=\"http://v.example\"")
                              << "http://v.example";
    QTest::newRow("missing") << QByteArray("Other=1") << "";
}

void TestInstallSettings::vendorBaseUrl() {
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    setInstallFile("[Install]\n" + line + "\n");
    QCOMPARE(os::InstallSettings().vendorBaseUrl(), expected);
}

void TestInstallSettings::engineAdminPassword_data() {
    QTest::addColumn<bool>("protect");
    QTest::newRow("stored protected") << true;
    QTest::newRow("stored clear") << false;
}

void TestInstallSettings::engineAdminPassword() {
    QFETCH(bool, protect);
    const QString password = QStringLiteral("Sa-Pass#1");
    const QString stored = protect ? protection().protect(password) : password;
    setInstallFile("[Install]\nEngineAdminPassword=" + stored.toUtf8() + "\n");
    const os::InstallSettings settings(os::SystemRoot::installSettingsFile(), protection());
    QCOMPARE(settings.engineAdminPassword(), password);
}

void TestInstallSettings::damagedPasswordIsAnError() {
    setInstallFile("[Install]\nEngineAdminPassword=" + protection().protect("x").toUtf8() + "AA\n");
    const os::InstallSettings settings(os::SystemRoot::installSettingsFile(), protection());
    QVERIFY(errorOf([&] {
                settings.engineAdminPassword();
            }).startsWith(QStringLiteral("The protected value cannot be restored")));
}

void TestInstallSettings::driveFolder_data() {
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("expected"); // "<root>" stands for the system root
    QTest::newRow("default, lower case") << QChar(u'c') << "<root>/var/lib/vevuvevod/drives/c";
    QTest::newRow("default, upper case") << QChar(u'C') << "<root>/var/lib/vevuvevod/drives/c";
    QTest::newRow("DriveD set") << QChar(u'd') << "/srv/data";
    QTest::newRow("DriveD set, upper case") << QChar(u'D') << "/srv/data";
}

void TestInstallSettings::driveFolder() {
    QFETCH(QChar, letter);
    QFETCH(QString, expected);
    setInstallFile("[Install]\nDriveD=/srv/data/\n");
    expected.replace(QStringLiteral("<root>"), dir_->path());
    QCOMPARE(os::InstallSettings().driveFolder(letter), expected);
}

QTEST_GUILESS_MAIN(TestInstallSettings)
#include "tst_install_settings.moc"
