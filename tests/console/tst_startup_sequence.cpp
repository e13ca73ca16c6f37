// The start of the console window: the data folder, the console state, the tray icon, the program's
// file name and the backup time taken from quillan.ini, which the start never writes.
#include "console/untMain.h"
#include "console_test_support.h"
#include "os/ini_file.h"
#include "os/program_info.h"

#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTest>

class TestStartupSequence : public QObject {
    Q_OBJECT
private slots:
    void backupTimeFromConfig_data();
    void backupTimeFromConfig();
    void startsConsoleState();
    void createsDataFolderOnDriveD();
    void goesOnWithoutDriveD();
};

void TestStartupSequence::backupTimeFromConfig_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("shown");

    QTest::newRow("no file") << QByteArray() << "12:30:00";
    QTest::newRow("no key") << QByteArray("[Link]\ninitstat=init is ok\n") << "12:30:00";
    QTest::newRow("empty value") << QByteArray("[Link]\nbackuptime=\n") << "12:30:00";
    QTest::newRow("blank time") << QByteArray("[Link]\nbackuptime=\"  :  :  \"\n") << "12:30:00";
    QTest::newRow("set") << QByteArray("[Link]\nbackuptime=08:00:00\n") << "08:00:00";
    QTest::newRow("midnight") << QByteArray("[link]\nBACKUPTIME = 00:00:00\n") << "00:00:00";
    QTest::newRow("letters only") << QByteArray("[Link]\nbackuptime=noon\n") << "12:30:00";
}

void TestStartupSequence::backupTimeFromConfig() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, shown);
    ConsoleTestSystem system;
    if (!ini.isEmpty()) {
        QFile file(system.iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    TfrmMain window(system.programFolder());

    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("dxMaskEdit1"))->displayText(), shown);
    QCOMPARE(system.iniText(), ini);
    QCOMPARE(QFile::exists(system.iniPath()), !ini.isEmpty());
}

void TestStartupSequence::startsConsoleState() {
    ConsoleTestSystem system(QStringLiteral("http://hr.example.org"));
    ScriptedDialogs dialogs;
    TfrmMain window(system.programFolder());

    QCOMPARE(window.state().webBase(), QStringLiteral("http://hr.example.org"));
    QCOMPARE(window.state().connectionCount(), QStringLiteral("0"));
    QVERIFY(window.findChild<QSystemTrayIcon*>(QStringLiteral("TrayNotifyIcon1"))->isVisible());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label7"))->text(), os::programFileName());
    QCOMPARE(window.windowTitle(), QStringLiteral("澄屿vevuvevod hr.example.org"));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestStartupSequence::createsDataFolderOnDriveD() {
    ConsoleTestSystem system;
    TfrmMain window(system.programFolder());
    QVERIFY(QFileInfo(system.rootPath(QStringLiteral("var/lib/vevuvevod/drives/d/data"))).isDir());
}

void TestStartupSequence::goesOnWithoutDriveD() {
    ConsoleTestSystem system;
    QVERIFY(
        QDir(system.rootPath(QStringLiteral("var/lib/vevuvevod/drives/d"))).removeRecursively());
    ScriptedDialogs dialogs;

    TfrmMain window(system.programFolder());

    QVERIFY(!QFileInfo::exists(system.rootPath(QStringLiteral("var/lib/vevuvevod/drives/d"))));
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("dxMaskEdit1"))->displayText(),
             QStringLiteral("12:30:00"));
}

QTEST_MAIN(TestStartupSequence)
#include "tst_startup_sequence.moc"
