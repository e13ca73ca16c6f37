// The built program as the machine's service (--service), as its systemd unit starts it: a new
// installation sets itself up unattended and serves, never registering a desktop logon start; a
// setup that cannot run ends the program with the code on which the unit does not restart it; and
// a restart names its new process the service's main process over the service manager's
// notification socket.
#include "control_command.h"
#include "installation.h"
#include "os/autorun.h"
#include "os/unique_fd.h"

#include <QTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

const QString kServing = QStringLiteral("服务已就绪");
const QString kProgram = QStringLiteral("vevuvevod");
constexpr int kSetupNotDoneExitCode = 78;

// A service manager's notification socket: a datagram socket that the program finds in
// NOTIFY_SOCKET, set for the programs this test starts while the object lives.
class NotificationSocket {
public:
    explicit NotificationSocket(const QString& path)
        : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), name.size());
        bound_ =
            fd_.valid() && name.size() < qsizetype(sizeof address.sun_path) &&
            ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        qputenv("NOTIFY_SOCKET", name);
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
    bool bound_ = false;
    QStringList messages_;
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
};

void TestServiceMode::setupThatCannotRunEndsTheService_data() {
    QTest::addColumn<bool>("shippedFiles");
    QTest::addColumn<bool>("saPassword");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing ships beside the program")
        << false << true << QStringLiteral("检查文件不完整");
    QTest::newRow("no sa password") << true << false << QStringLiteral("EngineAdminPassword");
}

void TestServiceMode::setupThatCannotRunEndsTheService() {
    QFETCH(bool, shippedFiles);
    QFETCH(bool, saPassword);
    QFETCH(QString, reason);
    Installation installation;
    QVERIFY(installation.prepare({}));
    QVERIFY(installation.addProgram(kProgram));
    QVERIFY(!shippedFiles || installation.addShippedFiles());
    QVERIFY(saPassword || removeSaPassword());

    QProcess* service = installation.start(kProgram, {u"--service"_qs});

    QVERIFY(service->waitForFinished(120000));
    const QString log = installation.logText(kProgram);
    QVERIFY2(service->exitCode() == kSetupNotDoneExitCode, qPrintable(log));
    QVERIFY2(log.contains(reason) && log.contains(QStringLiteral("无人值守安装未完成")),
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

    QProcess* service = installation.start(kProgram, {u"--service"_qs});

    QTRY_VERIFY2_WITH_TIMEOUT(installation.logged(kProgram, kServing),
                              qPrintable(installation.logText(kProgram)), 180000);
    QVERIFY(installation.bytes(u"quillan.ini"_qs).contains("initstat=init is ok"));
    QCOMPARE(service->state(), QProcess::Running);
    QCOMPARE(os::AutoRun::command(), std::nullopt);
    QVERIFY(installation.connectClient());
    QCOMPARE(manager.received(), QStringList());

    const Outcome backup = control({"backup"});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
    const Outcome restore = control({"restore", backup.out.trimmed()});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));

    // The message names the restarted server, which serves again.
    QTRY_COMPARE_WITH_TIMEOUT(manager.received().size(), 1, 30000);
    const QString message = manager.received().constFirst();
    QVERIFY2(message.startsWith(u"MAINPID="_qs), qPrintable(message));
    const pid_t mainPid = message.mid(8).toInt();
    QVERIFY(mainPid != service->processId());
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(installation.file(kProgram)) == QList<pid_t>{mainPid},
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(installation.logText(kProgram).count(kServing) == 2, 30000);
    QVERIFY(installation.connectClient());
}

QTEST_GUILESS_MAIN(TestServiceMode)
#include "tst_service_mode.moc"
