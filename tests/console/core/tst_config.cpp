// The configuration file quillan.ini: passwords inside ConnStr and the default connection strings.
#include "console/core/config.h"
#include "engine/connection_string.h"
#include "os/error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks how Config moves values between the program and quillan.ini: passwords in ConnStr are
// protected on the way in and clear again on the way out, and other values pass as they are. A
// test works in its own Fixture, whose folder holds quillan.ini, install.ini and the machine key.
// It usually writes through Config and then looks at the file both through Config and past it,
// with rawConnStr() and fileText(). In this template %1 takes the password.
const QString kPlainConnStr =
    QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;User ID=sa;"
                   "Initial Catalog=Orsel_Person;Data Source=127.0.0.1\\QUILLANPERSON");

// A program folder with its own quillan.ini, installation settings and machine key.
struct Fixture {
    QTemporaryDir dir;
    QString iniPath() const { return dir.filePath(QStringLiteral("quillan.ini")); }
    // Each call makes a new object on the same key file, so what one protects another can open.
    os::DataProtection protection() const {
        return os::DataProtection(dir.filePath(QStringLiteral("machine.key")));
    }
    os::InstallSettings install() const {
        // Uses the same key as Config, which is why a test can protect a password for install.ini
        // itself.
        return os::InstallSettings(dir.filePath(QStringLiteral("install.ini")), protection());
    }
    Config config() const { return Config(dir.path(), install(), protection()); }
    // Reads past Config, so a password appears here in its stored, protected form.
    QString rawConnStr() const { return os::IniFile(iniPath()).read("Link", "ConnStr"); }
    QByteArray fileText() const {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void readsEmptyWithoutFileAndCreatesItOnWrite();
    void storesPasswordsProtected_data();
    void storesPasswordsProtected();
    void usesClearPasswordOfOlderFileAndProtectsItOnNextWrite();
    void keepsConnStrWithoutPasswordAsWritten();
    void reportsDamagedProtectedPassword();
    void buildsDefaultConnectionStrings();
};

void TestConfig::readsEmptyWithoutFileAndCreatesItOnWrite() {
    Fixture fx;
    const Config config = fx.config();
    for (const QString& key : {Config::kConnStr, Config::kInitStat, Config::kBackupTime,
                               Config::kClientVer, Config::kInstallLog})
        QCOMPARE(config.read(key), QString());
    // Reading alone must not create the file.
    QVERIFY(!QFile::exists(fx.iniPath()));

    config.write(Config::kInitStat, QString());
    QVERIFY(fx.fileText().contains("[Link]"));
    // An empty value is still written as a key with nothing after the equals sign; it does not
    // remove the key.
    QVERIFY(fx.fileText().contains("initstat=\n"));
    QCOMPARE(config.read(Config::kInitStat), QString());

    config.write(Config::kInitStat, QStringLiteral("init is ok"));
    // Written as initstat and found as INITSTAT: key names are matched without regard to case.
    QCOMPARE(config.read(QStringLiteral("INITSTAT")), QStringLiteral("init is ok"));
}

void TestConfig::storesPasswordsProtected_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "s3cret-Pw";
    QTest::newRow("with semicolon") << "a;b";
    QTest::newRow("chinese") << "人事密码";
    QTest::newRow("quotes") << "it's \"x\"";
}

void TestConfig::storesPasswordsProtected() {
    QFETCH(QString, password);
    Fixture fx;
    const Config config = fx.config();
    // The password is put in with set() and not with arg(), because "a;b" pasted into the text
    // would end the item at the semicolon. The "x" is only a filler.
    engine::ConnectionString written = engine::ConnectionString::parse(kPlainConnStr.arg("x"));
    written.set(QStringLiteral("Password"), password);

    config.write(Config::kConnStr, written.toString());

    QVERIFY(!QString::fromUtf8(fx.fileText()).contains(password));
    const auto stored = engine::ConnectionString::parse(fx.rawConnStr());
    QVERIFY(os::DataProtection::isProtected(stored.value(QStringLiteral("Password"))));
    const auto read = engine::ConnectionString::parse(config.read(Config::kConnStr));
    // Items are compared instead of text, as the same value may be quoted in different ways.
    QCOMPARE(read.items(), written.items());
}

void TestConfig::usesClearPasswordOfOlderFileAndProtectsItOnNextWrite() {
    Fixture fx;
    const QString older = kPlainConnStr.arg(QStringLiteral("oldpw"));
    // Written past Config, so the password stands in the file in clear text.
    os::IniFile(fx.iniPath()).write("Link", "ConnStr", older);
    const Config config = fx.config();

    QCOMPARE(config.read(Config::kConnStr), older);
    // Reading does not change the file; it takes this write of the same value to protect the
    // password.
    config.write(Config::kConnStr, config.read(Config::kConnStr));

    QVERIFY(!fx.fileText().contains("oldpw"));
    QCOMPARE(config.read(Config::kConnStr), older);
}

void TestConfig::keepsConnStrWithoutPasswordAsWritten() {
    Fixture fx;
    const QString noPassword = QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;"
                                              "Data Source=127.0.0.1\\QUILLANPERSON");
    fx.config().write(Config::kConnStr, noPassword);
    // The stored text is the same character for character, so it is not rebuilt from parsed items
    // when there is no password.
    QCOMPARE(fx.rawConnStr(), noPassword);
    QCOMPARE(fx.config().read(Config::kConnStr), noPassword);
}

void TestConfig::reportsDamagedProtectedPassword() {
    Fixture fx;
    const Config config = fx.config();
    config.write(Config::kConnStr, kPlainConnStr.arg(QStringLiteral("pw")));
    auto stored = engine::ConnectionString::parse(fx.rawConnStr());
    QString damaged = stored.value(QStringLiteral("Password"));
    // The beginning stays, so the value still looks protected but can no longer be opened. Reading
    // must then fail and not hand out an empty or garbled password.
    damaged.chop(4);
    stored.set(QStringLiteral("Password"), damaged);
    os::IniFile(fx.iniPath()).write("Link", "ConnStr", stored.toString());

    QVERIFY_THROWS_EXCEPTION(os::Error, config.read(Config::kConnStr));
}

void TestConfig::buildsDefaultConnectionStrings() {
    Fixture fx;
    os::IniFile(fx.dir.filePath(QStringLiteral("install.ini")))
        .write("Install", "EngineAdminPassword", fx.protection().protect(QStringLiteral("Adm1n")));
    const Config config = fx.config();
    QCOMPARE(config.defaultDatabaseConnStr(), kPlainConnStr.arg(QStringLiteral("Adm1n")));
    // The master string differs only in its catalog: Orsel_Person occurs once in the template, so
    // the replacement touches nothing else.
    QCOMPARE(config.defaultMasterConnStr(),
             QString(kPlainConnStr.arg(QStringLiteral("Adm1n")))
                 .replace(QStringLiteral("Orsel_Person"), QStringLiteral("master")));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
