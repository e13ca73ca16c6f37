// The auto-run entry in a temporary system root: written, rewritten when it differs, left when
// equal, removed, and passed over without the right to write.
#include "console/core/process_utils.h"
#include "file_helpers.h"
#include "os/autorun.h"
#include "os/error.h"
#include "os/system_root.h"
#include "test_system_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs RegisterAutoRun and RemoveAutoRun and then reads the desktop entry back, as bytes and
// through os::AutoRun::command(). A test first makes a SystemRoot of its own, because the entry's
// path is looked up below the current root, and where needed puts a prepared entry there. The
// program path has a blank in it, so that an unquoted path would fall apart into two arguments.
const QString kProgram = QStringLiteral("/opt/hr server/vevuvevod");
const QString kQuoted = QStringLiteral("\"/opt/hr server/vevuvevod\"");

// A temporary system root for the lifetime of the object.
class SystemRoot : public test_support::TestSystemRoot {
public:
    // Asks the code under test for the path; writesQuotedPathIntoDesktopEntry checks it once
    // against the literal place below the root.
    QString entryPath() const { return os::SystemRoot::autostartFile(); }
};

} // namespace

class TestAutoRun : public QObject {
    Q_OBJECT
private slots:
    void writesQuotedPathIntoDesktopEntry();
    void rewritesEntryThatDiffers_data();
    void rewritesEntryThatDiffers();
    void leavesEqualEntryAsItIs();
    void failsOnEntryThatCannotBeRead();
    void passesOverFolderThatCannotBeWritten();
    void removesEntry();
    void removingMissingEntryDoesNothing();
    void keepsEveryPathOneArgument_data();
    void keepsEveryPathOneArgument();
};

void TestAutoRun::writesQuotedPathIntoDesktopEntry() {
    SystemRoot root;
    QVERIFY(root.isValid());
    RegisterAutoRun(kProgram);

    QCOMPARE(root.entryPath(), root.path("etc/xdg/autostart/vevuvevod.desktop"));
    QCOMPARE(test_support::fileContent(root.entryPath()),
             QByteArray("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=vevuvevod\n"
                        "Exec=\"/opt/hr server/vevuvevod\"\n"));
    // command() gives the Exec value with its quotes still on.
    QCOMPARE(os::AutoRun::command(), kQuoted);
}

void TestAutoRun::rewritesEntryThatDiffers_data() {
    QTest::addColumn<QByteArray>("entry");

    QTest::newRow("path without quotes")
        << QByteArray("[Desktop Entry]\nType=Application\nExec=/opt/hr server/vevuvevod\n");
    // Paths are compared with regard to case: "HR" and "hr" are different folders here.
    QTest::newRow("path in other case")
        << QByteArray("[Desktop Entry]\nType=Application\nExec=\"/opt/HR server/vevuvevod\"\n");
    QTest::newRow("other program")
        << QByteArray("[Desktop Entry]\nType=Application\nExec=\"/usr/bin/other\"\n");
    QTest::newRow("no Exec key") << QByteArray("[Desktop Entry]\nType=Application\n");
    // The Exec line is right but stands outside [Desktop Entry], so it must not count as the
    // entry's command.
    QTest::newRow("Exec of another group")
        << QByteArray("[Desktop Action x]\nExec=\"/opt/hr server/vevuvevod\"\n");
    QTest::newRow("empty file") << QByteArray();
}

void TestAutoRun::rewritesEntryThatDiffers() {
    QFETCH(QByteArray, entry);
    SystemRoot root;
    QVERIFY(root.isValid());
    QVERIFY(test_support::writeFile(root.entryPath(), entry));

    RegisterAutoRun(kProgram);

    QCOMPARE(os::AutoRun::command(), kQuoted);
    // Only the head is compared, as command() has already vouched for the Exec line.
    QVERIFY(test_support::fileContent(root.entryPath())
                .startsWith("[Desktop Entry]\nType=Application\n"));
}

void TestAutoRun::leavesEqualEntryAsItIs() {
    SystemRoot root;
    QVERIFY(root.isValid());
    // Blanks around the equals sign, another Name and an extra key: the file must stay the same
    // byte for byte, so the Exec value alone decides whether the entry is equal.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=HR server\n"
                             "Exec = \"/opt/hr server/vevuvevod\"\nX-Note=kept\n";
    QVERIFY(test_support::writeFile(root.entryPath(), entry));

    RegisterAutoRun(kProgram);

    QCOMPARE(test_support::fileContent(root.entryPath()), entry);
}

void TestAutoRun::failsOnEntryThatCannotBeRead() {
    SystemRoot root;
    QVERIFY(root.isValid());
    // A folder in the entry's place exists but cannot be read as a file. That has to be an error
    // and must not pass for a missing entry.
    QVERIFY(QDir().mkpath(root.entryPath()));
    QVERIFY_THROWS_EXCEPTION(os::Error, RegisterAutoRun(kProgram));
}

void TestAutoRun::passesOverFolderThatCannotBeWritten() {
    // Root may write anywhere; no one can create the autostart folder below a regular file.
    SystemRoot root;
    QVERIFY(root.isValid());
    QVERIFY(test_support::writeFile(root.path("etc"), "a file where a folder belongs"));

    // Neither call may throw here, unlike the case of the unreadable entry.
    RegisterAutoRun(kProgram);
    RemoveAutoRun();

    QVERIFY(!os::AutoRun::openFolder());
    QCOMPARE(os::AutoRun::command(), std::nullopt);
}

void TestAutoRun::removesEntry() {
    SystemRoot root;
    QVERIFY(root.isValid());
    RegisterAutoRun(kProgram);

    RemoveAutoRun();

    QVERIFY(!QFileInfo::exists(root.entryPath()));
    QCOMPARE(os::AutoRun::command(), std::nullopt);
}

void TestAutoRun::removingMissingEntryDoesNothing() {
    SystemRoot root;
    QVERIFY(root.isValid());
    RemoveAutoRun();
    QCOMPARE(os::AutoRun::command(), std::nullopt);
    // Also true when the folder does not exist, so the test asks only that no file was left
    // behind.
    QVERIFY(QDir(QFileInfo(root.entryPath()).absolutePath()).isEmpty());
}

void TestAutoRun::keepsEveryPathOneArgument_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("execLine");

    QTest::newRow("blanks") << kProgram << QByteArray("Exec=\"/opt/hr server/vevuvevod\"");
    QTest::newRow("Chinese") << "/opt/人事/vevuvevod" << QByteArray("Exec=\"/opt/人事/vevuvevod\"");
    // Two layers of escaping: quoting puts one backslash before the quote and the dollar sign, and
    // the desktop file's string rules double it. The file holds two backslashes before each.
    QTest::newRow("quote and dollar")
        << "/opt/a\"b$c/vevuvevod" << QByteArray("Exec=\"/opt/a\\\\\"b\\\\$c/vevuvevod\"");
    // A backslash in the path becomes two by quoting and four by the string rules; the backtick
    // gets two before it.
    QTest::newRow("backslash and backtick")
        << "/opt/a\\b`c/vevuvevod" << QByteArray("Exec=\"/opt/a\\\\\\\\b\\\\`c/vevuvevod\"");
    // A single percent sign would begin a field code in an Exec line, so it is doubled.
    QTest::newRow("percent") << "/opt/100%/vevuvevod"
                             << QByteArray("Exec=\"/opt/100%%/vevuvevod\"");
    // The break is written as backslash and n; a real one would end the Exec line early.
    QTest::newRow("line break") << "/opt/a\nb/vevuvevod"
                                << QByteArray("Exec=\"/opt/a\\nb/vevuvevod\"");
}

void TestAutoRun::keepsEveryPathOneArgument() {
    QFETCH(QString, program);
    QFETCH(QByteArray, execLine);
    SystemRoot root;
    QVERIFY(root.isValid());

    RegisterAutoRun(program);

    // The line breaks on both sides make this a match of the whole line.
    QVERIFY2(test_support::fileContent(root.entryPath()).contains("\n" + execLine + "\n"),
             test_support::fileContent(root.entryPath()).constData());
    QCOMPARE(os::AutoRun::command(), os::AutoRun::quotedProgram(program));
}

QTEST_GUILESS_MAIN(TestAutoRun)
#include "tst_autorun.moc"
