// Backup and restore from end to end: the real server serves a client that changes data; the
// console's backup keeps it; the client changes it again; the console's restore, its boxes
// answered by the test, brings the backup back and restarts the server, and a client of the
// restarted server reads exactly the backed-up rows through sconn.
#include "console/core/console_core.h"
#include "console_test_support.h"
#include "engine/connection.h"
#include "installation.h"
#include "os/program_info.h"
#include "serving_installation.h"
#include "test_support.h"

#include <QScopeGuard>
#include <QTest>

namespace {

// The names in t_hr as a client of the installation reads them; empty when it cannot.
QStringList clientReadsNames(const Installation& installation) {
    halvex::HalvexClient client;
    try {
        client.connectTo(QStringLiteral("127.0.0.1"), installation.port());
        const remote::DataPacket packet =
            client.fetch(QStringLiteral("dspUser"), QStringLiteral("SELECT name FROM t_hr"));
        QStringList names;
        for (const QVariantList& row : packet.rows)
            names << row.value(0).toString();
        return names;
    } catch (const os::Error&) {
        return {};
    }
}

// Runs sql through DOSQL; false, the test failed with the answer, when it did not run.
[[nodiscard]] bool clientRuns(const Installation& installation, const QString& sql) {
    const auto client = installation.connectClient();
    if (!client)
        return false;
    const QString answer = client->callText(QStringLiteral("DOSQL"), {sql});
    return answer.isEmpty() || test_support::fail(sql + u": "_qs + answer);
}

} // namespace

class TestRestoreEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void backupChangeRestoreRestart();
};

void TestRestoreEndToEnd::backupChangeRestoreRestart() {
    Installation installation;
    // The instances connect with ConnStr as it stands.
    QVERIFY(installation.prepare(
        "[Link]\ninitstat=init is ok\nConnStr=" + servingConnStr().toUtf8() + "\n"));
    QVERIFY(makeServingState());
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));
    QProcess* server = installation.start(QStringLiteral("vevuvevod"));
    QVERIFY(waitUntilServing(installation));
    QVERIFY(clientRuns(installation, QStringLiteral("CREATE TABLE t_hr (name TEXT)")));
    QVERIFY(clientRuns(installation, QStringLiteral("INSERT INTO t_hr VALUES ('backed up')")));

    // The console of the installation's folder; its restart starts the program again under the
    // running test's name, which is another copy of the server.
    const QString folder = installation.folder();
    QVERIFY(installation.addProgram(os::programFileName()));
    const auto endRestarted =
        qScopeGuard([&] { endProcessesOf(installation.file(os::programFileName())); });
    ConsoleCore console(folder);
    RecordingView view;
    console.attach(view);
    console.backUpQuietly();
    QVERIFY(clientRuns(installation, QStringLiteral("INSERT INTO t_hr VALUES ('changed later')")));
    QCOMPARE(clientReadsNames(installation), QStringList({"backed up", "changed later"}));

    // The server whose console restores is the one that restarts: the serving one goes first.
    server->kill();
    QVERIFY(server->waitForFinished());
    const QDir backups(folder + QStringLiteral("backdata"));
    const QStringList files = backups.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    view.answers = {console::MessageButton::Yes};
    view.fileAnswers = {backups.filePath(files.first())};
    console.restoreBackup();

    QCOMPARE(view.messages.last().text,
             QStringLiteral("成功恢复数据，现在将重启动本系统，建议重启计算机。"));
    QCOMPARE(view.endRequests, 1);
    QTRY_COMPARE_WITH_TIMEOUT(clientReadsNames(installation), QStringList({"backed up"}), 30000);
}

QTEST_GUILESS_MAIN(TestRestoreEndToEnd)
#include "tst_restore_end_to_end.moc"
