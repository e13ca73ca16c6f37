// The command lines of every program, run as real processes in a temporary system root: --help
// and --version answered before anything starts, refused command lines as one line on standard
// error, and the server's own switches.
#include "child_processes.h"
#include "remote/class_registry.h"
#include "test_system_root.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// Starts the built programs as child processes and compares their exit codes and what they print.
// init() makes a new system root before each table row and cleanup() drops it afterwards, so no
// row sees files another row left. The tables name the program, its arguments and the expected
// outcome, and the test functions pass them to runToEnd(). The server's switches are also checked
// by their effect: the test looks the class up in the registry once the process has ended.
class TestCommandLines : public QObject {
    Q_OBJECT

private slots:
    void init();
    // Runs after a failed row as well, so the root goes away whatever the outcome.
    void cleanup() { root_.reset(); }

    void helpAndVersion_data();
    void helpAndVersion();
    void refused_data();
    void refused();
    void portsWithinRangeAreTried_data();
    void portsWithinRangeAreTried();
    void serverSwitches_data();
    void serverSwitches();

private:
    std::unique_ptr<test_support::TestSystemRoot> root_;
};

using test_support::Finished;
using test_support::runToEnd;

namespace {

// The class that -regserver enters; serverSwitches() looks it up afterwards.
const QString kHalvexClsid = QStringLiteral("{87200601-0596-4A4D-9735-E98E6E79CEC4}");

// The program paths are macros set by the build. The name is what the program must call itself in
// its usage and version texts, and a program added here is covered by both checks.
void addPrograms() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("vevuvevod") << VEVUVEVOD_PROGRAM << "vevuvevod";
    QTest::newRow("sconn") << SCONN_PROGRAM << "sconn";
    QTest::newRow("rar") << RAR_PROGRAM << "rar";
    QTest::newRow("setup") << SETUP_PROGRAM << "setup";
    QTest::newRow("halvex-cli") << CLI_PROGRAM << "halvex-cli";
    QTest::newRow("protect-secret") << PROTECT_SECRET_PROGRAM << "protect-secret";
    QTest::newRow("seed-backup") << SEED_BACKUP_PROGRAM << "seed-backup";
    QTest::newRow("vevuvevodctl") << CTL_PROGRAM << "vevuvevodctl";
}

} // namespace

void TestCommandLines::init() {
    root_ = std::make_unique<test_support::TestSystemRoot>();
    // A failure in init() makes Qt Test skip the row, so no program is started without a valid
    // root.
    QVERIFY(root_->isValid());
}

void TestCommandLines::helpAndVersion_data() {
    addPrograms();
}

void TestCommandLines::helpAndVersion() {
    QFETCH(QString, program);
    QFETCH(QString, name);
    // Among other arguments too: the answer comes before anything else is looked at.
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h", "-regserver"}}) {
        const Finished help = runToEnd(program, arguments);
        QCOMPARE(help.exitCode, 0);
        // The space after the name makes it count as a whole word: without it "vevuvevodctl" would
        // pass for "vevuvevod".
        QVERIFY2(help.out.startsWith("Usage: " + name.toUtf8() + ' '), help.out.constData());
        QVERIFY(help.out.contains("--version"));
        QCOMPARE(help.err, QByteArray());
    }
    const Finished version = runToEnd(program, {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // The whole output is compared, so an extra line or a missing line end fails.
    QCOMPARE(version.out, name.toUtf8() + ' ' + PROJECT_VERSION_TEXT + '\n');
    QCOMPARE(version.err, QByteArray());
    // Nothing was started or registered on the way.
    QCOMPARE(QDir(root_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestCommandLines::refused_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The complete text on standard error with its line end, not just a part of it.
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("sconn, unknown option") << SCONN_PROGRAM << QStringList{"--bogus"} << 2
                                           << QByteArray("sconn: Unknown option 'bogus'.\n");
    QTest::newRow("sconn, an argument") << SCONN_PROGRAM << QStringList{"211"} << 2
                                        << QByteArray("sconn: sconn takes no arguments besides "
                                                      "its options\n");
    // 65536 is the first number that no longer fits into 16 bits. This program allows port 0,
    // while halvex-cli starts at 1.
    QTest::newRow("sconn, port out of range")
        << SCONN_PROGRAM << QStringList{"--port", "65536"} << 2
        << QByteArray("sconn: --port takes a port number from 0 to 65535, not '65536'\n");
    QTest::newRow("halvex-cli, unknown option")
        << CLI_PROGRAM << QStringList{"--bogus", "providers"} << 2
        << QByteArray("halvex-cli: Unknown option 'bogus'.\n");
    QTest::newRow("halvex-cli, port 0") << CLI_PROGRAM << QStringList{"-p", "0", "providers"} << 2
                                        << QByteArray("halvex-cli: --port takes a port number "
                                                      "from 1 to 65535, not '0'\n");
    // 70000 - 65536 = 4464, a port that would look valid if the number were cut to 16 bits before
    // the range is checked.
    QTest::newRow("halvex-cli, port 70000 (not taken as 4464)")
        << CLI_PROGRAM << QStringList{"--port", "70000", "providers"} << 2
        << QByteArray("halvex-cli: --port takes a port number from 1 to 65535, not '70000'\n");
    // The digits after the letter must not be picked out as port 21.
    QTest::newRow("halvex-cli, port not a number")
        << CLI_PROGRAM << QStringList{"--port", "x21", "providers"} << 2
        << QByteArray("halvex-cli: --port takes a port number from 1 to 65535, not 'x21'\n");
    QTest::newRow("halvex-cli, no command")
        << CLI_PROGRAM << QStringList{} << 2 << QByteArray("halvex-cli: No command\n");
    QTest::newRow("halvex-cli, unknown command")
        << CLI_PROGRAM << QStringList{"drop", "t_user"} << 2
        << QByteArray("halvex-cli: Unknown command: drop\n");
    // update needs at least four arguments, the last a field assignment; two are given.
    QTest::newRow("halvex-cli, too few arguments")
        << CLI_PROGRAM << QStringList{"update", "dspUser", "select 1"} << 2
        << QByteArray("halvex-cli: update takes PROVIDER SQL KEY F=V...\n");
    // /quiet is accepted, so the message names only the second switch.
    QTest::newRow("setup, unknown option") << SETUP_PROGRAM << QStringList{"/quiet", "/silent"} << 2
                                           << QByteArray("setup: Unknown option '/silent'\n");
    QTest::newRow("protect-secret, the secret as an argument")
        << PROTECT_SECRET_PROGRAM << QStringList{"s3cret"} << 2
        << QByteArray("protect-secret: the secret comes from standard input, never from the "
                      "command line\n");
    // After "--" the word is an ordinary argument and no longer asks for help, so it is refused
    // like a secret given on the command line.
    QTest::newRow("protect-secret, --help after --")
        << PROTECT_SECRET_PROGRAM << QStringList{"--", "--help"} << 2
        << QByteArray("protect-secret: the secret comes from standard input, never from the "
                      "command line\n");
    // There are two arguments here, as the program wants, so counting them is not enough: the
    // option has to be recognised as one.
    QTest::newRow("seed-backup, unknown option")
        << SEED_BACKUP_PROGRAM << QStringList{"--schema=x.sql", "x.dbk"} << 2
        << QByteArray("seed-backup: the schema script and the backup file are its two arguments\n");
    QTest::newRow("seed-backup, no backup file")
        << SEED_BACKUP_PROGRAM << QStringList{"schema.sql"} << 2
        << QByteArray("seed-backup: the schema script and the backup file are its two arguments\n");
    QTest::newRow("vevuvevodctl, no command")
        << CTL_PROGRAM << QStringList() << 2 << QByteArray("vevuvevodctl: a command is needed\n");
    QTest::newRow("vevuvevodctl, unknown command")
        << CTL_PROGRAM << QStringList{"stop"} << 2
        << QByteArray("vevuvevodctl: refused command line: stop\n");
    QTest::newRow("vevuvevodctl, restore without a file")
        << CTL_PROGRAM << QStringList{"restore"} << 2
        << QByteArray("vevuvevodctl: refused command line: restore\n");
    // The refused command line is repeated in the message, its arguments joined by spaces.
    QTest::newRow("vevuvevodctl, status with an argument")
        << CTL_PROGRAM << QStringList{"status", "now"} << 2
        << QByteArray("vevuvevodctl: refused command line: status now\n");
    QTest::newRow("vevuvevodctl, log with an unknown switch")
        << CTL_PROGRAM << QStringList{"log", "--tail"} << 2
        << QByteArray("vevuvevodctl: refused command line: log --tail\n");
    // The archiver keeps the exit code of its kind for a command line it does not accept.
    QTest::newRow("rar, unknown option") << RAR_PROGRAM << QStringList{"--bogus"} << 7
                                         << QByteArray("usage: rar x -o+ -ibck -y ARCHIVE DEST/\n");
}

void TestCommandLines::refused() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    const Finished finished = runToEnd(program, arguments);
    QCOMPARE(finished.exitCode, exitCode);
    QCOMPARE(finished.err, error);
    // Standard output stays empty, so a script that reads it never takes an error for a result.
    QCOMPARE(finished.out, QByteArray());
}

void TestCommandLines::portsWithinRangeAreTried_data() {
    QTest::addColumn<QString>("port");
    // The two ends of the range halvex-cli accepts; refused_data() has 0 and 70000 outside it.
    QTest::newRow("1") << "1";
    QTest::newRow("65535") << "65535";
}

void TestCommandLines::portsWithinRangeAreTried() {
    QFETCH(QString, port);
    // Nobody listens there: the connection fails, after the port was accepted.
    const Finished finished =
        runToEnd(CLI_PROGRAM, {QStringLiteral("--port"), port, QStringLiteral("providers")});
    // A failed connection ends with the same code as a refused command line. Only the message
    // tells them apart, which is why it must not mention --port.
    QCOMPARE(finished.exitCode, 2);
    QVERIFY2(!finished.err.contains("--port"), finished.err.constData());
    QVERIFY2(finished.err.startsWith("halvex-cli: "), finished.err.constData());
}

void TestCommandLines::serverSwitches_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("classFileBlocked");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    // The switches are accepted with "-" or "/" and in any of the letter cases listed. An empty
    // error means that standard error is not compared.
    QTest::newRow("-regserver") << "-regserver" << false << 0 << QByteArray();
    QTest::newRow("/REGSERVER") << "/REGSERVER" << false << 0 << QByteArray();
    QTest::newRow("-unregserver") << "-unregserver" << false << 0 << QByteArray();
    QTest::newRow("/UnRegServer") << "/UnRegServer" << false << 0 << QByteArray();
    QTest::newRow("-regserver that fails")
        << "-regserver" << true << 1 << QByteArray("Error creating system registry entry\n");
    QTest::newRow("-unregserver that fails")
        << "-unregserver" << true << 1 << QByteArray("Error removing system registry entry\n");
}

void TestCommandLines::serverSwitches() {
    QFETCH(QString, argument);
    QFETCH(bool, classFileBlocked);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    // "/UnRegServer" contains "unreg" when case is ignored, while "-regserver" does not.
    const bool registering = !argument.contains(QStringLiteral("unreg"), Qt::CaseInsensitive);
    // The path is worked out in this process, so the test and the server it starts must see the
    // same root.
    const QString classFile = remote::ClassRegistry::classFilePath(kHalvexClsid);
    // Registering first gives the unregister rows something to remove; otherwise finding no class
    // afterwards would prove nothing.
    if (!registering)
        QCOMPARE(runToEnd(VEVUVEVOD_PROGRAM, {QStringLiteral("-regserver")}).exitCode, 0);
    if (classFileBlocked) {
        // A folder in the class file's place can be neither replaced nor removed, even by root.
        QFile::remove(classFile);
        // mkpath() makes the folder and a second one inside it, since an empty folder could still
        // be removed. The class file has to go first because its name is needed for the folder.
        QVERIFY(QDir().mkpath(classFile + QStringLiteral("/blocker")));
    }
    const Finished finished = runToEnd(VEVUVEVOD_PROGRAM, {argument});
    QCOMPARE(finished.exitCode, exitCode);
    // Only the end is compared, so the server may write other lines before it.
    if (!error.isEmpty())
        QVERIFY2(finished.err.endsWith(error), finished.err.constData());
    // After -regserver the class must be found, after -unregserver it must be gone. The blocked
    // rows are left out, as a folder stands where the class file belongs.
    if (!classFileBlocked)
        QCOMPARE(remote::ClassRegistry::find(kHalvexClsid).has_value(), registering);
}

QTEST_GUILESS_MAIN(TestCommandLines)
#include "tst_command_lines.moc"
