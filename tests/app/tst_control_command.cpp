// vevuvevodctl against the real headless server in a temporary system root: each subcommand,
// users other than the server's refused, a restore refused while a client is connected, a
// restore of a file that is not a backup with the engine's reason, a backup that the stopped engine
// refuses, the trial run's server found from its checkout, and the exit codes and reasons where no
// server answers.
#include "control_command.h"
#include "file_helpers.h"
#include "installation.h"
#include "os/service_manager.h"
#include "serving_installation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString kEngineService = QStringLiteral("MSSQL$QUILLANPERSON");

// Whether a client of the installation finds the table t_kept.
bool tableKept(const Installation& installation) {
    const auto client = installation.connectClient();
    return client &&
           client
               ->callText(QStringLiteral("DOSQL"), {QStringLiteral("SELECT COUNT(*) FROM t_kept")})
               .isEmpty();
}

} // namespace

class TestControlCommand : public QObject {
    Q_OBJECT
private slots:
    void eachSubcommand();
    void otherUserRefused_data();
    void otherUserRefused();
    void restoreRefusedWhileClientConnected();
    void restoreOfAFileThatIsNoBackup();
    void backupWithEngineStopped();
    void findsTheTrialServerFromItsCheckout();
    void withoutAnAnswer_data();
    void withoutAnAnswer();
};

void TestControlCommand::eachSubcommand() {
    Installation installation;
    QVERIFY(startServing(installation));

    const Outcome status = control({"status"});
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.contains(QStringLiteral("connections: 0\n")), qPrintable(status.out));
    QVERIFY2(status.out.contains(QStringLiteral("engine: running\n")), qPrintable(status.out));
    QVERIFY2(status.out.contains(QStringLiteral("last backup: none\n")), qPrintable(status.out));

    // The kept lines are the server's log lines, which its standard error holds too.
    const Outcome log = control({"log"});
    QCOMPARE(log.exitCode, 0);
    const QStringList lines = log.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines)
        QVERIFY2(installation.logText("vevuvevod").contains(line), qPrintable(line));

    const Outcome backup = control({"backup"});
    QCOMPARE(backup.exitCode, 0);
    const QString file = backup.out.trimmed();
    QVERIFY2(file.startsWith(installation.folder() + u"backdata/"_qs), qPrintable(backup.out));
    QVERIFY(QFileInfo(file).size() > 0);

    const Outcome backups = control({"backups"});
    QCOMPARE(backups.exitCode, 0);
    QVERIFY2(backups.out.endsWith(u"  "_qs + file + u'\n'), qPrintable(backups.out));
    QVERIFY(control({"status"}).out.contains(u"last backup: "_qs + file));

    // The vendor's address does not resolve: the refresh handles that as the window's does, and
    // the command says it failed.
    const Outcome refresh = control({"refresh"});
    QCOMPARE(refresh.exitCode, 1);
    QVERIFY2(refresh.err.contains(QStringLiteral("无法访问互联网")), qPrintable(refresh.err));

    // A file that is not there is refused and the server runs on; with no client connected,
    // the restore runs and the server starts again.
    const QString program = installation.file(QStringLiteral("vevuvevod"));
    const QList<pid_t> before = processesOf(program);
    const Outcome missing = control({"restore", file + u".missing"_qs});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("文件不存在")), qPrintable(missing.err));
    QCOMPARE(processesOf(program), before);
    const Outcome restore = control({"restore", file});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
    QVERIFY(restore.out.contains(QStringLiteral("成功恢复数据")));
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(program).isEmpty() && processesOf(program) != before,
                             30000);

    // A follower of the restarted server sees a line logged while it follows.
    QProcess follower;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEVUVEVOD_ROOT"), os::SystemRoot::root());
    follower.setProcessEnvironment(environment);
    QTRY_COMPARE_WITH_TIMEOUT(control({"status"}).exitCode, 0, 30000);
    follower.start(QStringLiteral(CTL_PROGRAM), {"log", "--follow"});
    QVERIFY(follower.waitForStarted());
    // It follows once the kept lines have come.
    QTRY_VERIFY_WITH_TIMEOUT(follower.bytesAvailable() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(installation.logText("vevuvevod").count(kServing) >= 2,
                             kServingLimitMs);
    const auto client = installation.connectClient();
    QVERIFY(client);
    client->callText(QStringLiteral("GetClientLoginLog"), {"PC1", "10.0.0.5", "admin"});
    QTRY_VERIFY2_WITH_TIMEOUT(
        QString::fromUtf8(follower.peek(1 << 20)).contains(u"  登陆:PC1  10.0.0.5  admin"_qs),
        qPrintable(u"followed:\n"_qs + QString::fromUtf8(follower.peek(1 << 20)) +
                   u"\nlogged:\n"_qs + installation.logText("vevuvevod")),
        20000);
    QCOMPARE(follower.state(), QProcess::Running);
    follower.kill();
    follower.waitForFinished();
}

void TestControlCommand::otherUserRefused_data() {
    QTest::addColumn<bool>("socketOpenToAll");
    QTest::addColumn<QString>("reason");
    // The folder keeps others from the socket.
    QTest::newRow("socket in its folder") << false << QStringLiteral("not allowed to use");
    // Even with the file's modes opened, the server asks who the peer is.
    QTest::newRow("socket opened to all") << true << QStringLiteral("只有服务器的用户和 root");
}

void TestControlCommand::otherUserRefused() {
    if (geteuid() != 0)
        QSKIP("Running as another user needs root");
    QFETCH(bool, socketOpenToAll);
    QFETCH(QString, reason);
    Installation installation;
    QVERIFY(startServing(installation));
    const QString socket = os::SystemRoot::controlSocketFile();
    QVERIFY(QFileInfo(socket).exists());
    QCOMPARE(QFileInfo(socket).permissions() &
                 (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());
    if (socketOpenToAll) {
        // Every folder above the socket is opened for the other user to reach it.
        for (QString folder = QFileInfo(socket).path(); folder != u"/";
             folder = QFileInfo(folder).path())
            QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(socket, QFile::permissions(socket) | QFile::ReadOther |
                                                  QFile::WriteOther));
    }

    const Outcome outcome = control({"status"}, QStringLiteral("65534"));
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains(reason), qPrintable(outcome.err));
    QVERIFY(outcome.out.isEmpty());
}

// The engine refuses the file: the command says why in the engine's words, and the server starts
// again as after any restore.
void TestControlCommand::restoreOfAFileThatIsNoBackup() {
    Installation installation;
    QVERIFY(startServing(installation));
    const QString notes = installation.file(QStringLiteral("notes.txt"));
    QVERIFY(test_support::writeFile(notes, "not a backup"));
    const QString program = installation.file(QStringLiteral("vevuvevod"));
    const QList<pid_t> before = processesOf(program);

    const Outcome restore = control({"restore", notes});

    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(QStringLiteral("数据恢复失败")) &&
                 restore.err.contains(u"Cannot open backup device '"_qs + notes +
                                      u"': the file is not a backup of this engine."_qs),
             qPrintable(restore.err));
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(program).isEmpty() && processesOf(program) != before,
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(control({"status"}).exitCode, 0, 30000);
}

void TestControlCommand::restoreRefusedWhileClientConnected() {
    Installation installation;
    QVERIFY(startServing(installation));
    const Outcome backup = control({"backup"});
    QCOMPARE(backup.exitCode, 0);
    const auto client = installation.connectClient();
    QVERIFY(client);
    QVERIFY(
        client->callText(QStringLiteral("DOSQL"), {QStringLiteral("CREATE TABLE t_kept (n INT)")})
            .isEmpty());
    QTRY_VERIFY(control({"status"}).out.contains(QStringLiteral("clients now: 1\n")));
    const QList<pid_t> servers = processesOf(installation.file(QStringLiteral("vevuvevod")));

    const Outcome restore = control({"restore", backup.out.trimmed()});
    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(QStringLiteral("1 个客户端已连接")), qPrintable(restore.err));
    // Nothing changed: the same server serves the same data.
    QCOMPARE(processesOf(installation.file(QStringLiteral("vevuvevod"))), servers);
    QVERIFY(tableKept(installation));

    // Once the client has left, the restore runs although the console has counted it.
    client->close();
    QTRY_VERIFY_WITH_TIMEOUT(control({"status"}).out.contains(QStringLiteral("clients now: 0\n")),
                             20000);
    const Outcome restored = control({"restore", backup.out.trimmed()});
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
    QTRY_VERIFY_WITH_TIMEOUT(installation.logText("vevuvevod").count(kServing) >= 2,
                             kServingLimitMs);
    QVERIFY(!tableKept(installation));
}

void TestControlCommand::backupWithEngineStopped() {
    Installation installation;
    QVERIFY(startServing(installation));
    os::ServiceManager().stop(kEngineService);

    const Outcome backup = control({"backup"});
    QCOMPARE(backup.exitCode, 1);
    QVERIFY(backup.out.isEmpty());
    QVERIFY2(backup.err.startsWith(QStringLiteral("vevuvevodctl: ")) && backup.err.size() > 20,
             qPrintable(backup.err));
    QVERIFY(QDir(installation.folder() + u"backdata"_qs).entryList(QDir::Files).isEmpty());
    // The server's log keeps the reason too, whoever asked.
    QVERIFY(installation.logged(QStringLiteral("vevuvevod"), QStringLiteral("备份失败：")));
}

void TestControlCommand::findsTheTrialServerFromItsCheckout() {
    if (QFileInfo::exists(QStringLiteral("/run/vevuvevod/control.sock")))
        QSKIP("This machine's own server runs: it comes first");
    Installation installation;
    QVERIFY(startServing(installation));
    const QTemporaryDir checkout;
    QVERIFY(QFile::link(os::SystemRoot::root(), checkout.filePath(QStringLiteral("run-root"))));

    const Outcome status = control({"status", "--json"}, {}, checkout.path());
    QVERIFY2(status.exitCode == 0, qPrintable(status.err));
    const QJsonObject json = QJsonDocument::fromJson(status.out.toUtf8()).object();
    QCOMPARE(json.value(u"clients_now"_qs).toString(), QStringLiteral("0"));
    QCOMPARE(json.value(u"last_backup"_qs).toString(), QStringLiteral("none"));
    QVERIFY(json.contains(u"version"_qs));
}

void TestControlCommand::withoutAnAnswer_data() {
    QTest::addColumn<QString>("socket");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no socket") << QString() << 3 << QStringLiteral("no server runs");
    QTest::newRow("socket left by an ended server")
        << QStringLiteral("left") << 3 << QStringLiteral("no server listens");
    QTest::newRow("server that never answers")
        << QStringLiteral("silent") << 1 << QStringLiteral("no answer within 1 s");
}

void TestControlCommand::withoutAnAnswer() {
    QFETCH(QString, socket);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    test_support::TestSystemRoot root;
    const QString file = os::SystemRoot::controlSocketFile();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    // A silent server accepts (the kernel does, into its backlog) and never answers.
    QLocalServer server;
    if (socket == u"silent")
        QVERIFY(server.listen(file));
    if (socket == u"left")
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));

    const Outcome outcome = control({"--timeout", "1", "status"});
    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY2(outcome.err.contains(reason), qPrintable(outcome.err));
}

QTEST_GUILESS_MAIN(TestControlCommand)
#include "tst_control_command.moc"
