// The tests' own PostgreSQL: a program killed with its server running leaves no server behind,
// and its folder goes with the next start.
#include "child_processes.h"
#include "file_helpers.h"
#include "local_postgres.h"

#include <QDir>
#include <QTest>
#include <signal.h>

using test_support::LocalPostgres;

namespace {

// The server folder of the process pid; empty when there is none.
QString folderOwnedBy(qint64 pid) {
    const QDir temp = QDir::temp();
    const QStringList names =
        temp.entryList({QStringLiteral("vevuvevod-postgres-%1-*").arg(pid)}, QDir::Dirs);
    return names.isEmpty() ? QString() : temp.filePath(names.first());
}

} // namespace

class TestLocalPostgres : public QObject {
    Q_OBJECT
private slots:
    void killedProgramLeavesNoServer();
};

void TestLocalPostgres::killedProgramLeavesNoServer() {
    QVERIFY2(!LocalPostgres::installedBinaries().isEmpty(),
             "PostgreSQL is not installed: install the package postgresql");
    QProcess holder;
    holder.start(QStringLiteral(POSTGRES_HOLDER));
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("ready\n"));
    const QString folder = folderOwnedBy(holder.processId());
    QVERIFY(!folder.isEmpty());
    const qint64 server = test_support::fileText(folder + u"/data/postmaster.pid"_qs)
                              .section(u'\n', 0, 0)
                              .toLongLong();
    QVERIFY(test_support::processAlive(server));

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished());

    QTRY_VERIFY_WITH_TIMEOUT(!test_support::processAlive(server), 20000);
    QVERIFY(QFileInfo::exists(folder));
    const LocalPostgres next(LocalPostgres::Options{});
    QVERIFY(!QFileInfo::exists(folder));
}

QTEST_GUILESS_MAIN(TestLocalPostgres)
#include "tst_local_postgres.moc"
