// The configuration file quillan.ini: passwords inside ConnStr and the default connection strings.
#include "engine/connection_string.h"
#include "os/error.h"
#include "state/config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

const QString kPlainConnStr =
    QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;User ID=sa;"
                   "Initial Catalog=Orsel_Person;Data Source=127.0.0.1\\QUILLANPERSON");

// A program folder with its own quillan.ini, installation settings and machine key.
struct Fixture {
    QTemporaryDir dir;
    QString iniPath() const { return dir.filePath(QStringLiteral("quillan.ini")); }
    os::DataProtection protection() const {
        return os::DataProtection(dir.filePath(QStringLiteral("machine.key")));
    }
    os::InstallSettings install() const {
        return os::InstallSettings(dir.filePath(QStringLiteral("install.ini")), protection());
    }
    Config config() const { return Config(dir.path(), install(), protection()); }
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
    void storesEveryPasswordItemProtected_data();
    void storesEveryPasswordItemProtected();
    void usesClearPasswordOfOlderFileAndProtectsItOnNextWrite();
    void keepsConnStrWithoutPasswordAsWritten();
    void reportsDamagedProtectedPassword();
    void buildsDefaultConnectionStrings();
    void keptConnStrFollowsEveryChange_data();
    void keptConnStrFollowsEveryChange();
};

void TestConfig::readsEmptyWithoutFileAndCreatesItOnWrite() {
    Fixture fx;
    const Config config = fx.config();
    for (const QString& key : {Config::kConnStr, Config::kInitStat, Config::kBackupTime,
                               Config::kClientVer, Config::kInstallLog})
        QCOMPARE(config.read(key), QString());
    QVERIFY(!QFile::exists(fx.iniPath()));

    config.write(Config::kInitStat, QString());
    QVERIFY(fx.fileText().contains("[Link]"));
    QVERIFY(fx.fileText().contains("initstat=\n"));
    QCOMPARE(config.read(Config::kInitStat), QString());

    config.write(Config::kInitStat, QStringLiteral("init is ok"));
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
    engine::ConnectionString written = engine::ConnectionString::parse(kPlainConnStr.arg("x"));
    written.set(QStringLiteral("Password"), password);

    config.write(Config::kConnStr, written.toString());

    QVERIFY(!QString::fromUtf8(fx.fileText()).contains(password));
    const auto stored = engine::ConnectionString::parse(fx.rawConnStr());
    QVERIFY(os::DataProtection::isProtected(stored.value(QStringLiteral("Password"))));
    const auto read = engine::ConnectionString::parse(config.read(Config::kConnStr));
    QCOMPARE(read.items(), written.items());
}

void TestConfig::storesEveryPasswordItemProtected_data() {
    QTest::addColumn<QString>("connStr");
    QTest::addColumn<QStringList>("clearPasswords");
    const QString rest = QStringLiteral(
        "User ID=sa;Initial Catalog=Orsel_Person;Data Source=127.0.0.1\\QUILLANPERSON");
    QTest::newRow("PWD") << u"Provider=SQLOLEDB.1;PWD=pwd-Secret;"_qs + rest
                         << QStringList{u"pwd-Secret"_qs};
    QTest::newRow("pwd in lower case, last")
        << u"Provider=SQLOLEDB.1;"_qs + rest + u";pwd=lower-Secret"_qs
        << QStringList{u"lower-Secret"_qs};
    QTest::newRow("a second Password item")
        << u"Provider=SQLOLEDB.1;Password=first-Secret;"_qs + rest + u";Password=second-Secret"_qs
        << QStringList{u"first-Secret"_qs, u"second-Secret"_qs};
    QTest::newRow("Password and PWD")
        << u"Provider=SQLOLEDB.1;PWD=pwd-Secret;Password=pw-Secret;"_qs + rest
        << QStringList{u"pwd-Secret"_qs, u"pw-Secret"_qs};
    QTest::newRow("clear password that looks protected")
        << u"Provider=SQLOLEDB.1;Password=enc:v1:Looks-Protected;"_qs + rest
        << QStringList{u"enc:v1:Looks-Protected"_qs};
}

void TestConfig::storesEveryPasswordItemProtected() {
    QFETCH(QString, connStr);
    QFETCH(QStringList, clearPasswords);
    Fixture fx;
    const Config config = fx.config();

    config.write(Config::kConnStr, connStr);

    const QString file = QString::fromUtf8(fx.fileText());
    for (const QString& password : clearPasswords)
        QVERIFY2(!file.contains(password), qPrintable(file));
    int protectedItems = 0;
    const auto stored = engine::ConnectionString::parse(fx.rawConnStr());
    for (const auto& [name, value] : stored.items()) {
        if (engine::ConnectionString::passwordNames().contains(name, Qt::CaseInsensitive)) {
            QVERIFY2(os::DataProtection::isProtected(value), qPrintable(name));
            ++protectedItems;
        }
    }
    QCOMPARE(protectedItems, clearPasswords.size());
    QCOMPARE(engine::ConnectionString::parse(config.read(Config::kConnStr)).items(),
             engine::ConnectionString::parse(connStr).items());
}

void TestConfig::usesClearPasswordOfOlderFileAndProtectsItOnNextWrite() {
    Fixture fx;
    const QString older = kPlainConnStr.arg(QStringLiteral("oldpw"));
    os::IniFile(fx.iniPath()).write("Link", "ConnStr", older);
    const Config config = fx.config();

    QCOMPARE(config.read(Config::kConnStr), older);
    config.write(Config::kConnStr, config.read(Config::kConnStr));

    QVERIFY(!fx.fileText().contains("oldpw"));
    QCOMPARE(config.read(Config::kConnStr), older);
}

void TestConfig::keepsConnStrWithoutPasswordAsWritten() {
    Fixture fx;
    const QString noPassword = QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;"
                                              "Data Source=127.0.0.1\\QUILLANPERSON");
    fx.config().write(Config::kConnStr, noPassword);
    QCOMPARE(fx.rawConnStr(), noPassword);
    QCOMPARE(fx.config().read(Config::kConnStr), noPassword);
}

void TestConfig::reportsDamagedProtectedPassword() {
    Fixture fx;
    const Config config = fx.config();
    config.write(Config::kConnStr, kPlainConnStr.arg(QStringLiteral("pw")));
    auto stored = engine::ConnectionString::parse(fx.rawConnStr());
    QString damaged = stored.value(QStringLiteral("Password"));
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
    QCOMPARE(config.defaultMasterConnStr(),
             QString(kPlainConnStr.arg(QStringLiteral("Adm1n")))
                 .replace(QStringLiteral("Orsel_Person"), QStringLiteral("master")));
}

// The changes that the server's kept ConnStr must see at its next read, however soon it comes.
enum class Change { Written, EditedInPlace, ReplacedBySameSize, Removed, KeyReplaced };

void TestConfig::keptConnStrFollowsEveryChange_data() {
    QTest::addColumn<Change>("change");
    QTest::newRow("written by the console") << Change::Written;
    QTest::newRow("edited in place") << Change::EditedInPlace;
    QTest::newRow("replaced by a file of the same size") << Change::ReplacedBySameSize;
    QTest::newRow("removed") << Change::Removed;
    QTest::newRow("machine key replaced") << Change::KeyReplaced;
}

void TestConfig::keptConnStrFollowsEveryChange() {
    QFETCH(Change, change);
    Fixture fx;
    const Config config = fx.config();
    const QString first = kPlainConnStr.arg(QStringLiteral("first-pw"));
    const QString second = kPlainConnStr.arg(QStringLiteral("other-pw"));
    config.write(Config::kConnStr, first);
    QCOMPARE(config.readConnStrKept(), first);
    QCOMPARE(config.readConnStrKept(), first);

    const auto replaceFile = [](const QString& path, const QByteArray& text) {
        QFile next(path + QStringLiteral(".next"));
        QVERIFY(next.open(QIODevice::WriteOnly) && next.write(text) == text.size());
        next.close();
        QVERIFY(std::rename(QFile::encodeName(next.fileName()), QFile::encodeName(path)) == 0);
    };
    QString expected = second;
    switch (change) {
    case Change::Written:
        config.write(Config::kConnStr, second);
        break;
    case Change::EditedInPlace: {
        QFile ini(fx.iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Link]\nConnStr=" + second.toUtf8() + "\n");
        break;
    }
    case Change::ReplacedBySameSize: {
        // The same length as the password's protected form: only the file itself tells.
        const QByteArray text = fx.fileText();
        const QString stored = fx.rawConnStr();
        config.write(Config::kConnStr, second);
        const QByteArray next = fx.fileText();
        QCOMPARE(next.size(), text.size());
        replaceFile(fx.iniPath(), text);
        QCOMPARE(fx.rawConnStr(), stored);
        QCOMPARE(config.readConnStrKept(), first);
        replaceFile(fx.iniPath(), next);
        break;
    }
    case Change::Removed:
        QVERIFY(QFile::remove(fx.iniPath()));
        expected.clear();
        break;
    case Change::KeyReplaced: {
        QByteArray otherKey(32, 'k');
        replaceFile(fx.protection().keyFile(), otherKey);
        QVERIFY_THROWS_EXCEPTION(os::Error, config.readConnStrKept());
        return;
    }
    }
    QCOMPARE(config.readConnStrKept(), expected);
    QCOMPARE(config.readConnStrKept(), expected);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
