// The built program without a display, as a service manager or sconn starts it: it serves, and its
// standard error holds every log line and every message it would have shown; it takes the daily
// backup at its time; servers that sconn starts for clients end with their last client; a start
// that fails leaves no client waiting; two installations on one machine each serve through
// their own socket server; an interrupt (Ctrl-C) ends the server and the socket server it started;
// a display that cannot be opened leaves the server running without a window; and places that
// others may write refuse the start.
#include "file_helpers.h"
#include "installation.h"
#include "serving_installation.h"

#include <QRandomGenerator>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

const QString kServingState = QStringLiteral("[Link]\ninitstat=init is ok\n");

} // namespace

class TestHeadlessServer : public QObject {
    Q_OBJECT
private slots:
    void servesAndLogsToStandardError();
    void takesTheDailyBackupAtItsTime();
    void failedProbeOnStandardError();
    void startedServersEndWithTheirLastClient();
    void damagedPasswordLeavesNoClientWaiting();
    void twoInstallationsServeSideBySide();
    void unsafePlacesRefuseTheStart_data();
    void unsafePlacesRefuseTheStart();
    void interruptEndsTheServerAndItsSocketServer_data();
    void interruptEndsTheServerAndItsSocketServer();
    void unreachableDisplayRunsWithoutAWindow();
};

void TestHeadlessServer::servesAndLogsToStandardError() {
    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));

    QProcess* server = installation.start(QStringLiteral("vevuvevod"));
    QVERIFY(waitUntilServing(installation));
    // The line names where clients connect.
    QVERIFY(installation.logged("vevuvevod",
                                QStringLiteral("%1.*:%2").arg(kServing).arg(installation.port())));
    const auto client = installation.connectClient();
    QVERIFY(client);
    client->callText(QStringLiteral("GetClientLoginLog"), {"PC1", "10.0.0.5", "admin"});

    QTRY_VERIFY(
        installation.logged("vevuvevod", QStringLiteral("  登陆:PC1  10\\.0\\.0\\.5  admin")));
    QCOMPARE(server->state(), QProcess::Running);
}

// The daily backup by the machine's clock, at a backup time a little ahead of the start.
void TestHeadlessServer::takesTheDailyBackupAtItsTime() {
    Installation installation;
    const QDateTime due = QDateTime::currentDateTime().addSecs(10);
    QVERIFY(installation.prepare(kServingState.toUtf8() +
                                 "backuptime=" + due.toString(u"hh:mm:ss"_qs).toUtf8() + "\n"));
    QVERIFY(makeServingState());
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));

    installation.start(QStringLiteral("vevuvevod"));

    const QString backup =
        installation.file(u"backdata/备份Orsel_Person%1-%2-%3.dbk"_qs.arg(due.date().year())
                              .arg(due.date().month())
                              .arg(due.date().day()));
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(backup).isFile(),
                              qPrintable(installation.logText("vevuvevod")), 40000);
    QVERIFY(!installation.logged("vevuvevod", QStringLiteral("备份失败")));
}

void TestHeadlessServer::failedProbeOnStandardError() {
    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8()));
    QVERIFY(
        installEngine()); // no database: the probe fails, whether or not the engine has started yet
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));

    QProcess* server = installation.start(QStringLiteral("vevuvevod"));

    // The engine's message, which the console shows in its error box, and no box waits for
    // anyone: the server runs on without having started a socket server.
    QTRY_VERIFY2_WITH_TIMEOUT(
        installation.logged("vevuvevod", QStringLiteral("Orsel_Person|QUILLANPERSON")),
        qPrintable(installation.logText("vevuvevod")), 20000);
    QVERIFY(!installation.logged("vevuvevod", kServing));
    QCOMPARE(server->state(), QProcess::Running);
    QVERIFY(processesOf(installation.file(QStringLiteral("sconn"))).isEmpty());
}

void TestHeadlessServer::startedServersEndWithTheirLastClient() {
    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    const QString program = installation.file(QStringLiteral("vevuvevod"));
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));
    QVERIFY(installation.start(QStringLiteral("vevuvevod"), {"-regserver"})->waitForFinished());
    QVERIFY(installation.startSocketServer(QStringLiteral(SCONN_PROGRAM)));

    // No console runs: clients make sconn start a server with -embedding, which must end once
    // its last client has left instead of staying behind.
    for (int session = 0; session < 20; ++session) {
        const auto client = installation.connectClient();
        QVERIFY(client);
        QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}),
                 QStringLiteral("islogin"));
    }
    // A server that is ending as the next session arrives may still be there beside the one
    // that sconn started for it, but servers never pile up.
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(program).size() <= 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(program).isEmpty(), 20000);
}

void TestHeadlessServer::damagedPasswordLeavesNoClientWaiting() {
    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    // A protected password that no longer decrypts: the start's probe and every instance's
    // creation fail on it.
    QFile ini(installation.file(QStringLiteral("quillan.ini")));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("ConnStr=Provider=SQLOLEDB.1;User ID=sa;Password=enc:v1:AAAA;Initial "
              "Catalog=Orsel_Person;Data Source=127.0.0.1\\QUILLANPERSON\n");
    ini.close();
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));
    QVERIFY(installation.startSocketServer(QStringLiteral(SCONN_PROGRAM)));

    QProcess* server = installation.start(QStringLiteral("vevuvevod"));
    QVERIFY(installation.waitUntilLogged(u"vevuvevod"_qs, u"protected value"_qs, kServingLimitMs,
                                         u"The failed probe is not logged"_qs));

    // The client gets its instance; its creation failure is on the server's standard error.
    const auto client = installation.connectClient();
    QVERIFY(client);
    QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}),
             QStringLiteral("islogin"));
    QCOMPARE(server->state(), QProcess::Running);
}

void TestHeadlessServer::twoInstallationsServeSideBySide() {
    Installation first;
    QVERIFY(first.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    QVERIFY(first.addProgram(QStringLiteral("vevuvevod")));
    Installation second;
    QVERIFY(second.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    QVERIFY(second.addProgram(QStringLiteral("vevuvevod")));

    first.start(QStringLiteral("vevuvevod"));
    second.start(QStringLiteral("vevuvevod"));
    for (const Installation* installation : {&first, &second}) {
        QVERIFY(waitUntilServing(*installation));
        QTRY_VERIFY(!processesOf(installation->file(QStringLiteral("sconn"))).isEmpty());
        const auto client = installation->connectClient();
        QVERIFY(client);
        QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}),
                 QStringLiteral("islogin"));
    }
}

// Whoever may write the installation settings, the update certificate they name or the program
// folder could make the server run a program of their choice: the server does not start, says
// why, and ends with the exit code that its service is not restarted for.
void TestHeadlessServer::unsafePlacesRefuseTheStart_data() {
    QTest::addColumn<QString>("place"); // settings, certificate or program folder
    QTest::addColumn<int>("mode");
    QTest::newRow("settings others may write") << "settings" << 0646;
    QTest::newRow("settings the group may write") << "settings" << 0660;
    QTest::newRow("certificate others may write") << "certificate" << 0666;
    QTest::newRow("program folder the group may write") << "program folder" << 0770;
    QTest::newRow("program folder others may write") << "program folder" << 0757;
}

void TestHeadlessServer::unsafePlacesRefuseTheStart() {
    QFETCH(QString, place);
    QFETCH(int, mode);
    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));
    const QString certificate = installation.file(QStringLiteral("publisher.pem"));
    QVERIFY(test_support::writeFile(certificate, "-----BEGIN CERTIFICATE-----\n"));
    QFile settings(os::SystemRoot::installSettingsFile());
    QVERIFY(settings.open(QIODevice::Append));
    settings.write("UpdatePublisherCert=" + certificate.toUtf8() + "\n");
    settings.close();
    const QString path = place == u"settings"      ? settings.fileName()
                         : place == u"certificate" ? certificate
                                                   : installation.folder();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);

    QProcess* server = installation.start(QStringLiteral("vevuvevod"));
    QVERIFY(server->waitForFinished(20000));
    QCOMPARE(server->exitStatus(), QProcess::NormalExit);
    QCOMPARE(server->exitCode(), 78);
    QVERIFY2(installation.logged("vevuvevod", QStringLiteral("启动被拒绝")),
             qPrintable(installation.logText("vevuvevod")));
    QVERIFY2(
        installation.logText("vevuvevod").contains(QFileInfo(QDir::cleanPath(path)).fileName()),
        qPrintable(installation.logText("vevuvevod")));
}

void TestHeadlessServer::interruptEndsTheServerAndItsSocketServer_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// The trial run's end: the next trial, on another port, finds no socket server left over.
void TestHeadlessServer::interruptEndsTheServerAndItsSocketServer() {
    QFETCH(int, signal);
    Installation installation;
    QProcess* server = startServing(installation);
    QVERIFY(server);
    QCOMPARE(processesOf(installation.file(u"sconn"_qs)).size(), 1);

    QVERIFY(::kill(pid_t(server->processId()), signal) == 0);

    QVERIFY(server->waitForFinished(30000));
    QCOMPARE(server->exitStatus(), QProcess::NormalExit);
    QCOMPARE(server->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(installation.file(u"sconn"_qs)).isEmpty(), 30000);
}

// A display that names no X server: the server says so once and serves as without a display.
// (A build without the desktop never opens a display; tst_headless_build checks its line.)
void TestHeadlessServer::unreachableDisplayRunsWithoutAWindow() {
    if (!DESKTOP_BUILD)
        QSKIP("built without the desktop: no display is probed");
    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));
    const QString display =
        QStringLiteral(":%1").arg(900 + QRandomGenerator::global()->bounded(90));
    QVERIFY(!QFileInfo::exists(u"/tmp/.X11-unix/X"_qs + display.mid(1)));

    QProcess* server = installation.start(QStringLiteral("vevuvevod"), {}, display);

    QVERIFY(waitUntilServing(installation));
    QCOMPARE(server->state(), QProcess::Running);
    QCOMPARE(installation.logText(QStringLiteral("vevuvevod"))
                 .count(u"无法连接显示 DISPLAY="_qs + display + u"：控制台不显示窗口运行"_qs),
             1);
    QVERIFY(installation.connectClient());
}

QTEST_GUILESS_MAIN(TestHeadlessServer)
#include "tst_headless_server.moc"
