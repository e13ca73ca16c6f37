// Processes by name (real child processes running copies of a small program under chosen
// names): found machine-wide, ended only in a program folder; the socket server of a program
// folder and its start; and ReplaceAll.
#include "console/core/process_utils.h"
#include "file_helpers.h"
#include "program_processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Names carry this process's id, so that tests running side by side never meet each other's
// processes and the routines never end anything but the test's own children.
QString tagged(const QString& name) {
    return name + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid());
}

// Copies of a small program under chosen file names, started as child processes; ended when
// the object goes.
class Children {
public:
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children() {
        for (const auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }

    // A copy of program named fileName in this object's folder.
    QString copy(const QString& fileName, const QString& program = QStringLiteral("/bin/sleep")) {
        const QString path = dir_.filePath(fileName);
        if (!QFile::exists(path))
            QFile::copy(program, path);
        return path;
    }

    QProcess* start(const QString& fileName) {
        auto process = std::make_unique<QProcess>();
        process->start(copy(fileName), {QStringLiteral("300")});
        if (!process->waitForStarted())
            qFatal("cannot start %s", qPrintable(fileName));
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }

    QString folder() const { return dir_.path() + QLatin1Char('/'); }

private:
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

bool endedBySignal(QProcess* process) {
    return process->waitForFinished(10000) && process->exitStatus() == QProcess::CrashExit;
}

// Runs the helper that calls a routine as the user nobody; its exit code.
int runAsNobody(const QString& routine, const QString& name, const QString& folder = {}) {
    QProcess child;
    child.start(QStringLiteral(PROCESS_NAME_CHILD), {routine, name, folder});
    child.waitForFinished();
    return child.exitCode();
}

char processState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    return line.at(line.lastIndexOf(')') + 2);
}

// An executable script that appends the path it was started as to the file "started" beside it.
void writeRecordingProgram(const QString& path) {
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" >> \"${0%/*}/started\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
}

} // namespace

class TestProcessUtils : public QObject {
    Q_OBJECT
private slots:
    void matchesWholeImageNamesIgnoringAsciiCase_data();
    void matchesWholeImageNamesIgnoringAsciiCase();
    void seesTheCallingProcess();
    void killEndsEveryMatchInFolderAndNothingElse();
    void killReportsNoMatch();
    void leavesEndedButUnreapedProcessesOut();
    void killLeavesProcessesItCannotIdentify();

    void startsSocketServerByFullPathFromFolderWithBlanks();
    void startsNoSocketServerWhileItsOwnRuns();
    void passesOverMissingSocketServer();

    void replaceAll_data();
    void replaceAll();
};

void TestProcessUtils::matchesWholeImageNamesIgnoringAsciiCase_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("running");

    QTest::newRow("image in capitals") << tagged("SCONN") << tagged("sconn") << true;
    QTest::newRow("name in capitals") << tagged("sconn") << tagged("SCONN") << true;
    QTest::newRow("mixed case") << tagged("SConn") << tagged("sCoNN") << true;
    QTest::newRow("digits in the name") << tagged("vevuvevod1") << tagged("VEVUVEVOD1") << true;
    QTest::newRow("an ending is no match") << tagged("sconn") << tagged("conn") << false;
    QTest::newRow("a beginning is no match") << tagged("sconn") << tagged("scon") << false;
    QTest::newRow("Windows suffix is another name")
        << tagged("sconn") << tagged("sconn") + QStringLiteral(".exe") << false;
    QTest::newRow("other letters exactly") << tagged("ärger") << tagged("ärger") << true;
    QTest::newRow("other letters keep their case") << tagged("ärger") << tagged("Ärger") << false;
}

void TestProcessUtils::matchesWholeImageNamesIgnoringAsciiCase() {
    QFETCH(QString, image);
    QFETCH(QString, name);
    QFETCH(bool, running);

    QVERIFY(!IsProcessRunning(image));
    Children children;
    children.start(image);
    QCOMPARE(IsProcessRunning(name), running);
    QVERIFY(IsProcessRunning(image));
}

void TestProcessUtils::seesTheCallingProcess() {
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(IsProcessRunning(ownName.toUpper()));
}

void TestProcessUtils::killEndsEveryMatchInFolderAndNothingElse() {
    Children children;
    QProcess* first = children.start(tagged("SCONN"));
    QProcess* second = children.start(tagged("SCONN"));
    QProcess* lower = children.start(tagged("sconn"));
    QProcess* ending = children.start(tagged("conn"));
    QProcess* longer = children.start(tagged("sconn") + QLatin1Char('x'));
    // The same name started from another folder: another installation's, or anyone's.
    Children elsewhere;
    QProcess* outsider = elsewhere.start(tagged("sconn"));

    QVERIFY(KillProcessByName(tagged("Sconn"), children.folder()));

    QVERIFY(endedBySignal(first));
    QVERIFY(endedBySignal(second));
    QVERIFY(endedBySignal(lower));
    QCOMPARE(ending->state(), QProcess::Running);
    QCOMPARE(longer->state(), QProcess::Running);
    QCOMPARE(outsider->state(), QProcess::Running);
    QVERIFY(IsProcessRunning(tagged("conn")));
    QVERIFY(!KillProcessByName(tagged("sconn"), children.folder()));
}

void TestProcessUtils::killReportsNoMatch() {
    Children children;
    QProcess* other = children.start(tagged("sconn"));
    QVERIFY(!KillProcessByName(tagged("conn"), children.folder()));
    QCOMPARE(other->state(), QProcess::Running);
}

void TestProcessUtils::leavesEndedButUnreapedProcessesOut() {
    Children children;
    const QString program = children.copy(tagged("ended"), QStringLiteral("/bin/true"));
    const QByteArray path = QFile::encodeName(program);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    QCOMPARE(::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ), 0);
    // Nobody waits for the child yet, so once it has ended it stays as a zombie.
    QTRY_COMPARE(processState(pid), 'Z');

    QVERIFY(!IsProcessRunning(tagged("ended")));
    QVERIFY(!KillProcessByName(tagged("ended"), children.folder()));
    QCOMPARE(::waitpid(pid, nullptr, 0), pid);
}

void TestProcessUtils::killLeavesProcessesItCannotIdentify() {
    Children children;
    QProcess* rootOwned = children.start(tagged("sconn"));
    const int running = runAsNobody(QStringLiteral("running"), tagged("SCONN"));
    if (running == 77)
        QSKIP("cannot switch to the user nobody here");

    // Another user's executable cannot be read: the kernel's short name still finds it on the
    // machine, but nothing tells that it is the program folder's, so it is not ended.
    QCOMPARE(running, 0);
    QCOMPARE(runAsNobody(QStringLiteral("kill"), tagged("SCONN"), children.folder()), 1);
    QCOMPARE(rootOwned->state(), QProcess::Running);
}

void TestProcessUtils::startsSocketServerByFullPathFromFolderWithBlanks() {
    QTemporaryDir dir;
    // Were the path split at its first blank, this program would run instead.
    writeRecordingProgram(dir.filePath(QStringLiteral("program")));
    const QString folder = dir.filePath(QStringLiteral("program folder/with blanks/"));
    QVERIFY(QDir().mkpath(folder));
    writeRecordingProgram(folder + kSocketServerName);

    StartSocketServer(folder);

    QTRY_COMPARE(test_support::fileContent(folder + QStringLiteral("started")),
                 QFile::encodeName(folder + kSocketServerName) + '\n');
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("started"))));
}

void TestProcessUtils::startsNoSocketServerWhileItsOwnRuns() {
    // Socket servers that run until ended, in this folder and in another one.
    Children ours;
    Children another;
    const QString socketServer = ours.copy(kSocketServerName, QStringLiteral(IDLE_PROGRAM));
    another.copy(kSocketServerName, QStringLiteral(IDLE_PROGRAM));
    const auto running = [&] { return processesOf(socketServer); };
    const auto endStarted = qScopeGuard([&] { endProcessesOf(socketServer); });
    another.start(kSocketServerName);

    // Another folder's socket server does not count: this folder's is started.
    StartSocketServer(ours.folder());
    QTRY_COMPARE(running().size(), 1);
    // While it runs, none is started: a start would show at once, as the start returns only
    // once the new process runs the program.
    StartSocketServer(ours.folder());
    QCOMPARE(running().size(), 1);
}

void TestProcessUtils::passesOverMissingSocketServer() {
    QTemporaryDir programDir;
    StartSocketServer(programDir.path() + QLatin1Char('/'));
    QVERIFY(QDir(programDir.path()).isEmpty());
}

void TestProcessUtils::replaceAll_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    QTest::newRow("three occurrences") << "a-b-c-"
                                       << "-"
                                       << "+"
                                       << "a+b+c+";
    QTest::newRow("overlapping pattern") << "aaa"
                                         << "aa"
                                         << "b"
                                         << "ba";
    QTest::newRow("empty pattern") << "abc"
                                   << ""
                                   << "x"
                                   << "abc";
    QTest::newRow("pattern not in text") << "abc"
                                         << "d"
                                         << "x"
                                         << "abc";
    QTest::newRow("empty replacement") << "a-b--c"
                                       << "-"
                                       << ""
                                       << "abc";
    QTest::newRow("replacement holds the pattern") << "aXa"
                                                   << "a"
                                                   << "aa"
                                                   << "aaXaa";
    QTest::newRow("inserted text never searched") << "ab"
                                                  << "a"
                                                  << "ba"
                                                  << "bab";
    QTest::newRow("case-sensitive") << "Master master"
                                    << "master"
                                    << "x"
                                    << "Master x";
    QTest::newRow("whole text") << "master"
                                << "master"
                                << "Orsel_Person"
                                << "Orsel_Person";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "b"
                                << "";
    QTest::newRow("pattern longer than text") << "ab"
                                              << "abc"
                                              << "x"
                                              << "ab";
    QTest::newRow("Chinese text") << "数据库：未连接"
                                  << "未"
                                  << "已"
                                  << "数据库：已连接";
    QTest::newRow("connection string to master")
        << "Provider=SQLOLEDB.1;Initial Catalog=Orsel_Person;Data Source=127.0.0.1"
        << "Orsel_Person"
        << "master"
        << "Provider=SQLOLEDB.1;Initial Catalog=master;Data Source=127.0.0.1";
    QTest::newRow("every occurrence, not only the catalog")
        << "Initial Catalog=master;User ID=master"
        << "master"
        << "Orsel_Person"
        << "Initial Catalog=Orsel_Person;User ID=Orsel_Person";
}

void TestProcessUtils::replaceAll() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);

    ReplaceAll(text, pattern, replacement);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(TestProcessUtils)
#include "tst_process_utils.moc"
