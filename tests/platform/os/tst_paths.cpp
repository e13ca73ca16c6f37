/*
 * Checks how Windows paths from settings or callers become Linux paths, and where the program
 * finds its root, its own file and its title. A small tree with mixed letter case is built once
 * and shared by the path tests, which look names up in it but do not change it. Test rows write
 * folders as placeholders, and expand() turns them into real paths on both the input and the
 * expected side. The tests of the root variable set it for their own duration through
 * SystemRootVariable.
 */
#include "file_helpers.h"
#include "os/install_settings.h"
#include "os/program_info.h"
#include "os/system_root.h"
#include "os/windows_path.h"
#include "test_system_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <memory>
#include <optional>

using test_support::SystemRootVariable;
using test_support::TestSystemRoot;

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void systemRoot_data();
    void systemRoot();
    void systemRootIsReadOnce();
    void programFile();
    void titleOf_data();
    void titleOf();
    void localPath_data();
    void localPath();
    void resolveKeepsMissingComponents();

private:
    [[nodiscard]] bool makeFile(const QString& relative) const;
    QString expand(QString text) const;

    std::unique_ptr<TestSystemRoot> root_;
};

// A file under the root that holds its own relative path.
bool TestPaths::makeFile(const QString& relative) const {
    return test_support::writeFile(root_->path(relative), relative.toUtf8());
}

// <root>, <d>, <e> and <base> stand for the temporary root, the folders of drives D: and E:,
// and the base folder of relative paths.
QString TestPaths::expand(QString text) const {
    // The order matters: the drive and base placeholders expand to text that itself begins with
    // <root>, so <root> has to be replaced last.
    text.replace(QStringLiteral("<d>"), QStringLiteral("<root>/var/lib/vevuvevod/drives/d"));
    text.replace(QStringLiteral("<e>"), QStringLiteral("<root>/elsewhere/e"));
    text.replace(QStringLiteral("<base>"), QStringLiteral("<root>/prog"));
    return text.replace(QStringLiteral("<root>"), root_->path());
}

void TestPaths::initTestCase() {
    root_ = std::make_unique<TestSystemRoot>();
    QVERIFY(root_->isValid());
    QVERIFY(makeFile(QStringLiteral("var/lib/vevuvevod/drives/d/Data/Orsel_Person.MDF")));
    // Mixed and mixed stand side by side, which needs a file system that tells letter case apart.
    // The rows on exact matches rely on both.
    QVERIFY(makeFile(QStringLiteral("var/lib/vevuvevod/drives/d/Mixed/a")));
    QVERIFY(makeFile(QStringLiteral("var/lib/vevuvevod/drives/d/mixed/b")));
    QVERIFY(makeFile(QStringLiteral("elsewhere/e/Backup/x.bak")));
    QVERIFY(makeFile(QStringLiteral("prog/Sub/File.txt")));
    // DriveE leads outside the default drives folder, and DriveG names a folder that does not
    // exist, so that a configured but missing drive is covered as well.
    QVERIFY(root_->writeInstallSettings("DriveE=" + expand(QStringLiteral("<e>")).toUtf8() +
                                        "\nDriveG=/no/such/folder\n"));
}

void TestPaths::systemRoot_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("root");
    QTest::newRow("unset") << false << ""
                           << "";
    QTest::newRow("empty") << true << ""
                           << "";
    // A lone slash becomes an empty root. The fixed parts begin with a slash themselves, so this
    // gives /etc/vevuvevod and not //etc/vevuvevod.
    QTest::newRow("slash") << true << "/"
                           << "";
    QTest::newRow("folder") << true << "/tmp/r"
                            << "/tmp/r";
    QTest::newRow("trailing slashes") << true << "/tmp/r//"
                                      << "/tmp/r";
}

void TestPaths::systemRoot() {
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, root);
    // nullopt means the variable is not set at all, which differs from being set to an empty text;
    // both lead to an empty root.
    const SystemRootVariable variable(set ? std::optional(value.toLocal8Bit()) : std::nullopt);
    QCOMPARE(os::SystemRoot::root(), root);
    QCOMPARE(os::SystemRoot::installSettingsFile(), root + "/etc/vevuvevod/install.ini");
    QCOMPARE(os::SystemRoot::machineKeyFile(), root + "/etc/vevuvevod/machine.key");
    QCOMPARE(os::SystemRoot::drivesDir(), root + "/var/lib/vevuvevod/drives");
    QCOMPARE(os::SystemRoot::engineDir(), root + "/var/lib/vevuvevod/engine");
    QCOMPARE(os::SystemRoot::factorySocketDir(), root + "/var/lib/vevuvevod/sockets");
}

// Only an explicit reload sees a change: the environment is not read while threads may change it.
void TestPaths::systemRootIsReadOnce() {
    const SystemRootVariable variable(QByteArray("/tmp/first"));
    // Changes the environment behind the back of SystemRoot; the value taken earlier must still be
    // given until reload().
    qputenv("VEVUVEVOD_ROOT", "/tmp/second");
    QCOMPARE(os::SystemRoot::root(), QStringLiteral("/tmp/first"));
    os::SystemRoot::reload();
    QCOMPARE(os::SystemRoot::root(), QStringLiteral("/tmp/second"));
}

void TestPaths::programFile() {
    QCOMPARE(os::programFilePath(), QCoreApplication::applicationFilePath());
    // The folder comes with a closing slash, so a file name can be appended directly.
    QCOMPARE(os::programFolder(), QCoreApplication::applicationDirPath() + "/");
    QCOMPARE(os::programFileName(), QStringLiteral("tst_paths"));
    QCOMPARE(os::programTitle(), QStringLiteral("tst_paths"));
}

void TestPaths::titleOf_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "vevuvevod"
                           << "vevuvevod";
    QTest::newRow("exe suffix") << "vevuvevod.exe"
                                << "vevuvevod";
    // The title ends at the first dot, not the last: a.b.c gives a.
    QTest::newRow("several dots") << "a.b.c"
                                  << "a";
    QTest::newRow("underscore") << "Halvex_server"
                                << "Halvex_server";
    QTest::newRow("update copy") << "vevuvevod1"
                                 << "vevuvevod1";
}

void TestPaths::titleOf() {
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(os::titleOf(fileName), title);
}

void TestPaths::localPath_data() {
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("expected"); // "-" for a missing drive

    QTest::newRow("drive d") << "d:\\Data\\Orsel_Person.MDF"
                             << "<d>/Data/Orsel_Person.MDF";
    QTest::newRow("upper-case letter, slashes") << "D:/Data/Orsel_Person.MDF"
                                                << "<d>/Data/Orsel_Person.MDF";
    QTest::newRow("other letter case resolves") << "d:\\DATA\\orsel_person.mdf"
                                                << "<d>/Data/Orsel_Person.MDF";
    // The folder is matched to the existing Data, while the file that does not exist yet keeps the
    // spelling given.
    QTest::newRow("new file keeps its name") << "d:\\data\\Orsel_Person_log.LDF"
                                             << "<d>/Data/Orsel_Person_log.LDF";
    // Once a component is missing, nothing below it can be matched, so DATA stays in capitals
    // although Data exists at the top of the drive.
    QTest::newRow("below a missing folder") << "d:\\New\\DATA\\x"
                                            << "<d>/New/DATA/x";
    QTest::newRow("exact match preferred") << "d:\\mixed\\b"
                                           << "<d>/mixed/b";
    QTest::newRow("exact match preferred, other") << "d:\\Mixed\\a"
                                                  << "<d>/Mixed/a";
    // Neither folder matches exactly, so sorting decides: a capital M comes before a small m,
    // which makes the result the same on each run.
    QTest::newRow("first in sorted order") << "d:\\MIXED"
                                           << "<d>/Mixed";
    QTest::newRow("drive root") << "d:\\"
                                << "<d>";
    QTest::newRow("no separator after the letter") << "d:Data"
                                                   << "<d>/Data";
    // Going up from the top of a drive has no effect: both parent steps are dropped and etc/passwd
    // is looked for inside the folder of drive D.
    QTest::newRow("parent never leaves the drive") << "d:\\..\\..\\etc\\passwd"
                                                   << "<d>/etc/passwd";
    // New does not exist, so the parent step is worked out on the text, where it cancels New; the
    // file system could not go through a missing folder.
    QTest::newRow("parent inside the drive") << "d:\\New\\..\\data\\.\\x"
                                             << "<d>/Data/x";
    QTest::newRow("DriveE set") << "e:\\backup\\X.BAK"
                                << "<e>/Backup/x.bak";
    QTest::newRow("missing drive") << "f:\\x"
                                   << "-";
    QTest::newRow("DriveG set to a missing folder") << "g:\\x"
                                                    << "-";
    QTest::newRow("relative") << "sub\\file.txt"
                              << "<base>/Sub/File.txt";
    QTest::newRow("relative with dot") << ".\\SUB\\new.txt"
                                       << "<base>/Sub/new.txt";
    QTest::newRow("linux absolute") << "<root>/PROG/sub"
                                    << "<root>/prog/Sub";
}

void TestPaths::localPath() {
    QFETCH(QString, windowsPath);
    QFETCH(QString, expected);
    const os::InstallSettings settings;
    const auto path =
        os::localPath(expand(windowsPath), expand(QStringLiteral("<base>")), settings);
    // A missing drive gives no path at all, shown as "-"; expand() leaves that mark alone because
    // it holds no placeholder.
    QCOMPARE(path.value_or(QStringLiteral("-")), expand(expected));
}

void TestPaths::resolveKeepsMissingComponents() {
    // prog/Sub exists, but SUB stands below the missing folder none and therefore keeps its
    // capitals.
    QCOMPARE(os::resolveCaseInsensitive(root_->path(QStringLiteral("PROG/none/SUB"))),
             root_->path(QStringLiteral("prog/none/SUB")));
    QVERIFY(QDir::setCurrent(root_->path()));
    // A relative path is resolved from the current folder and stays relative; only the letter case
    // changes.
    QCOMPARE(os::resolveCaseInsensitive(QStringLiteral("Prog/SUB/file.TXT")),
             QStringLiteral("prog/Sub/File.txt"));
    // Leaves the temporary root, which is deleted later, so that the process does not stay in a
    // folder that is gone.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
