// The built program as the machine's service (--service), as its systemd unit starts it: a new
// installation sets itself up unattended and serves, never registering a desktop logon start,
// telling the service manager of its steps, its readiness and that it lives; a setup that cannot
// run ends the program with the code on which the unit does not restart it, saying why at error
// priority; a restart names its new process, a service again, the service's main process; a
// hang-up reads the settings again, a failed backup is an error in the journal, and SIGTERM ends
// the server and its socket server.
#include "control_command.h"
#include "file_helpers.h"
#include "installation.h"
#include "os/autorun.h"
#include "os/unique_fd.h"
#include "serving_installation.h"

#include <QSocketNotifier>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

const QString kProgram = QStringLiteral("vevuvevod");
constexpr int kSetupNotDoneExitCode = 78;

// A service manager's notification socket: a datagram socket that the program finds in
// NOTIFY_SOCKET, set for the programs this test starts while the object lives. Read whenever the
// test's event loop turns, as a service manager reads it: the kernel queues only a few datagrams.
class NotificationSocket {
public:
    explicit NotificationSocket(const QString& path)
        : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
        , notifier_(fd_.get(), QSocketNotifier::Read) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), name.size());
        bound_ =
            fd_.valid() && name.size() < qsizetype(sizeof address.sun_path) &&
            ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        qputenv("NOTIFY_SOCKET", name);
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { received(); });
    }
    ~NotificationSocket() { qunsetenv("NOTIFY_SOCKET"); }

    bool isBound() const { return bound_; }
    // The datagrams received so far.
    QStringList received() {
        char buffer[4096];
        ssize_t size = 0;
        while ((size = ::recv(fd_.get(), buffer, sizeof buffer, 0)) > 0)
            messages_ << QString::fromUtf8(buffer, size);
        return messages_;
    }

private:
    os::posix::UniqueFd fd_;
    QSocketNotifier notifier_;
    bool bound_ = false;
    QStringList messages_;
};

bool anyStartsWith(const QStringList& messages, const QString& start) {
    return std::any_of(messages.cbegin(), messages.cend(),
                       [&start](const QString& message) { return message.startsWith(start); });
}

// A watchdog that asks for keep-alives while the object lives.
class Watchdog {
public:
    Watchdog() { qputenv("WATCHDOG_USEC", "2000000"); }
    ~Watchdog() { qunsetenv("WATCHDOG_USEC"); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

// Leaves the installation without the engine's sa password.
[[nodiscard]] bool removeSaPassword() {
    QFile settings(os::SystemRoot::installSettingsFile());
    if (!settings.open(QIODevice::ReadOnly))
        return false;
    QByteArrayList kept;
    for (const QByteArray& line : settings.readAll().split('\n')) {
        if (!line.startsWith("EngineAdminPassword="))
            kept << line;
    }
    settings.close();
    return settings.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           settings.write(kept.join('\n')) >= 0;
}

} // namespace

class TestServiceMode : public QObject {
    Q_OBJECT
private slots:
    void setupThatCannotRunEndsTheService_data();
    void setupThatCannotRunEndsTheService();
    void setsItselfUpServesAndHandsOverOnRestart();
    void reloadsItsSettingsAndEndsCleanly();
};

void TestServiceMode::setupThatCannotRunEndsTheService_data() {
    QTest::addColumn<bool>("shippedFiles");
    QTest::addColumn<bool>("saPassword");
    QTest::addColumn<QByteArray>("archive"); // the engine archive's bytes; empty: as shipped
    QTest::addColumn<QByteArray>("seed");    // the seed backup's bytes; empty: as shipped
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing ships beside the program")
        << false << true << QByteArray() << QByteArray() << QStringLiteral("检查文件不完整");
    QTest::newRow("no sa password")
        << true << false << QByteArray() << QByteArray() << QStringLiteral("EngineAdminPassword");
    // Told at once, with the archiver's own words, rather than after a wait for a setup program
    // that never comes.
    QTest::newRow("damaged engine archive")
        << true << true << QByteArray("not an archive") << QByteArray()
        << QStringLiteral("解压数据库引擎安装包失败（退出码");
    // The engine is installed, and its own words tell why the seed cannot be restored.
    QTest::newRow("a seed that is not a backup")
        << true << true << QByteArray() << QByteArray("not a backup")
        << QStringLiteral("the file is not a backup of this engine.");
}

void TestServiceMode::setupThatCannotRunEndsTheService() {
    QFETCH(bool, shippedFiles);
    QFETCH(bool, saPassword);
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, seed);
    QFETCH(QString, reason);
    Installation installation;
    QVERIFY(installation.prepare({}));
    QVERIFY(installation.addProgram(kProgram));
    QVERIFY(!shippedFiles || installation.addShippedFiles());
    QVERIFY(saPassword || removeSaPassword());
    QVERIFY(archive.isEmpty() ||
            test_support::writeFile(installation.file(u"quillanpersonmsde.rar"_qs), archive));
    QVERIFY(seed.isEmpty() ||
            test_support::writeFile(installation.file(u"Orsel_Person.dbk"_qs), seed));

    QProcess* service = installation.start(kProgram, {u"--service"_qs});

    QVERIFY(service->waitForFinished(120000));
    const QString log = installation.logText(kProgram);
    QVERIFY2(service->exitCode() == kSetupNotDoneExitCode, qPrintable(log));
    QVERIFY2(log.contains(reason) && log.contains(QStringLiteral("无人值守安装未完成")),
             qPrintable(log));
    // The journal reads the priority from the line's start: the failure is an error, and its
    // line names the reason.
    QVERIFY2(log.contains(QRegularExpression(u"^<3>.*无人值守安装未完成.*"_qs +
                                                 QRegularExpression::escape(reason),
                                             QRegularExpression::MultilineOption)),
             qPrintable(log));
    // A failed initialisation still shows its box, which names no reason.
    if (!seed.isEmpty())
        QVERIFY2(log.contains(QStringLiteral("初始化失败，请到官网重新下载服务器端完整安装包")),
                 qPrintable(log));
    QVERIFY(!log.contains(kServing));
    QVERIFY(!installation.bytes(u"quillan.ini"_qs).contains("initstat=init is ok"));
}

// The life of the service on a new installation: it sets itself up, serves, and a restore's
// restart hands the service to the new process.
void TestServiceMode::setsItselfUpServesAndHandsOverOnRestart() {
    Installation installation;
    QVERIFY(installation.prepare({}));
    QVERIFY(installation.addProgram(kProgram));
    QVERIFY(installation.addShippedFiles());
    NotificationSocket manager(installation.file(u"notify.sock"_qs));
    QVERIFY(manager.isBound());
    const Watchdog watchdog;

    QProcess* service = installation.start(kProgram, {u"--service"_qs});

    // The setup comes first.
    QVERIFY(waitUntilServing(installation, kProgram, 180000));
    QVERIFY(installation.bytes(u"quillan.ini"_qs).contains("initstat=init is ok"));
    QCOMPARE(service->state(), QProcess::Running);
    QCOMPARE(os::AutoRun::command(), std::nullopt);
    QVERIFY(installation.connectClient());
    // The setup's steps, its longer start, then ready once clients can connect; and alive.
    QTRY_VERIFY(anyStartsWith(manager.received(), u"READY=1\nSTATUS=服务已就绪"_qs));
    const QStringList started = manager.received();
    QVERIFY2(anyStartsWith(started, u"EXTEND_TIMEOUT_USEC="_qs), qPrintable(started.join(u'|')));
    QVERIFY2(anyStartsWith(started, u"STATUS=无人值守安装：正在初始化数据库"_qs),
             qPrintable(started.join(u'|')));
    QVERIFY(!anyStartsWith(started, u"MAINPID="_qs));
    QTRY_VERIFY(manager.received().size() > started.size() &&
                anyStartsWith(manager.received().mid(started.size()), u"WATCHDOG=1"_qs));
    QVERIFY(!installation.logText(kProgram).contains(QStringLiteral("重启计算机")));

    const Outcome backup = control({"backup"});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
    const qsizetype beforeRestore = manager.received().size();
    const Outcome restore = control({"restore", backup.out.trimmed()});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));

    // The message names the restarted server, a service again, which serves again.
    QTRY_VERIFY_WITH_TIMEOUT(anyStartsWith(manager.received().mid(beforeRestore), u"MAINPID="_qs),
                             30000);
    const QStringList handedOver = manager.received().mid(beforeRestore);
    const QString message =
        *std::find_if(handedOver.cbegin(), handedOver.cend(),
                      [](const QString& message) { return message.startsWith(u"MAINPID="_qs); });
    const pid_t mainPid = message.mid(8).toInt();
    QVERIFY(mainPid != service->processId());
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(installation.file(kProgram)) == QList<pid_t>{mainPid},
                             30000);
    QFile commandLine(u"/proc/%1/cmdline"_qs.arg(mainPid));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(commandLine.readAll().split('\0').contains("--service"));
    QTRY_VERIFY_WITH_TIMEOUT(installation.logText(kProgram).count(kServing) == 2, kServingLimitMs);
    QTRY_VERIFY(
        anyStartsWith(manager.received().mid(beforeRestore), u"READY=1\nSTATUS=服务已就绪"_qs));
    QVERIFY(installation.connectClient());
}

// A hang-up on a serving service: the socket server moves to the port that install.ini names now,
// the service manager told of the reload and of its end; SIGTERM ends the server and sconn.
void TestServiceMode::reloadsItsSettingsAndEndsCleanly() {
    Installation installation;
    NotificationSocket manager(installation.file(u"notify.sock"_qs));
    QVERIFY(manager.isBound());
    QProcess* service = startServing(installation, {.arguments = {u"--service"_qs}});
    QVERIFY(service);
    QTRY_VERIFY(anyStartsWith(manager.received(), u"READY=1"_qs));
    const QList<pid_t> oldSocketServer = processesOf(installation.file(u"sconn"_qs));
    QCOMPARE(oldSocketServer.size(), 1);

    QVERIFY(installation.moveSocketPort());
    const qsizetype beforeReload = manager.received().size();
    QVERIFY(::kill(pid_t(service->processId()), SIGHUP) == 0);

    const QString ready =
        u"READY=1\nSTATUS=服务已就绪：客户端经 sconn 连接 0.0.0.0:%1"_qs.arg(installation.port());
    QTRY_VERIFY_WITH_TIMEOUT(anyStartsWith(manager.received().mid(beforeReload), ready), 30000);
    QVERIFY(anyStartsWith(manager.received().mid(beforeReload), u"RELOADING=1"_qs));
    QCOMPARE(service->state(), QProcess::Running);
    QVERIFY(processesOf(installation.file(u"sconn"_qs)) != oldSocketServer);
    QVERIFY(installation.connectClient());
    QVERIFY(installation.logged(kProgram, QStringLiteral("<6>[^\\n]*已重新读取设置")));
    // The unit's reload: the same through the control socket, answered once done.
    const qsizetype beforeSecondReload = manager.received().size();
    const Outcome reload = control({"reload"});
    QVERIFY2(reload.exitCode == 0, qPrintable(reload.err));
    QTRY_VERIFY(anyStartsWith(manager.received().mid(beforeSecondReload), u"READY=1"_qs));

    // A backup that fails is an error in the journal, whoever asked for it.
    QFile settings(os::SystemRoot::installSettingsFile());
    QVERIFY(settings.open(QIODevice::Append));
    QVERIFY(
        settings.write("BackupFolder=" + QFile::encodeName(installation.file(u"quillan.ini"_qs)) +
                       "/below\n") > 0);
    settings.close();
    QCOMPARE(control({"backup"}).exitCode, 1);
    QVERIFY(installation.logged(kProgram, QStringLiteral("<3>[^\\n]*备份失败：")));

    service->terminate();
    QVERIFY(service->waitForFinished(30000));
    QCOMPARE(service->exitStatus(), QProcess::NormalExit);
    QCOMPARE(service->exitCode(), 0);
    QVERIFY(anyStartsWith(manager.received(), u"STOPPING=1"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(installation.file(u"sconn"_qs)).isEmpty(), 30000);
}

QTEST_GUILESS_MAIN(TestServiceMode)
#include "tst_service_mode.moc"
