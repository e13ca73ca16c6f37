// The built program started under each of its names in a temporary program folder and system
// root, without a display: what its start does to the engine's services, the update leftovers,
// the auto-run entry and the socket server, and the update hand-over from end to end. Programs of
// the same names in another folder are never ended. The test runs in a PID namespace of its own
// where it can, so that nothing it starts can reach another program on this machine.
#include "installation.h"
#include "os/autorun.h"
#include "os/service_manager.h"
#include "os/system_root.h"
#include "program_processes.h"
#include "serving_state.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// What the engine's service registry holds before the start.
enum class Engine { RegistryBroken, Running, Stopped };
// Whether the start launches the socket server. With a stopped engine the probe runs at once
// after the engine-start commands were handed over: it may meet the engine still stopped or
// already started.
enum class SocketServer { Started, NotStarted, EitherWay };

// The first line that a start writes on standard error says how it ended.
const QString kServing = QStringLiteral("服务已就绪");
const QString kSetupMode = QStringLiteral("数据库尚未初始化");
const QString kServiceListError =
    QStringLiteral("本机服务列表错误，无法使用本系统，帮助请联系澄屿软件开发商！");
// A probe that met the engine not yet started shows the engine's message.
const QString kServingOrProbeFailed = QStringLiteral("服务已就绪|QUILLANPERSON");

// Copies of a program that runs until ended, under the server's names, started from a folder that
// is not the program folder: the start must leave them running.
class Outsiders {
public:
    explicit Outsiders(const QStringList& names) {
        for (const QString& name : names) {
            const QString path = folder_.filePath(name);
            auto process = std::make_unique<QProcess>();
            if (QFile::copy(QStringLiteral("/bin/sleep"), path)) {
                process->start(path, {QStringLiteral("600")});
                process->waitForStarted();
            }
            processes_.push_back(std::move(process));
        }
    }
    ~Outsiders() {
        for (const auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }
    bool allRunning() const {
        return std::all_of(processes_.cbegin(), processes_.cend(), [](const auto& process) {
            return process->state() == QProcess::Running;
        });
    }

private:
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

[[nodiscard]] bool prepareEngine(Engine engine) {
    if (engine == Engine::RegistryBroken)
        return breakServiceRegistry();
    if (!makeServingState())
        return false;
    if (engine == Engine::Stopped)
        os::ServiceManager().stop(QStringLiteral("MSSQL$QUILLANPERSON"));
    return true;
}

// Whether process has ended, or ends within ms. QProcess::waitForFinished alone answers false at
// once for a process whose end the event loop has already handled (as QTRY_* loops do while they
// wait): the update copy is ended by the new regular server at about the moment that server
// appears, so which came first would depend on the machine's load.
[[nodiscard]] bool hasEnded(QProcess& process, int ms) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

// How long a wait for something the programs do may last before the test fails: long enough for a
// loaded machine (a full run there takes twice as long as alone), since each wait ends as soon
// as what it waits for has happened.
constexpr int kEventLimitMs = 120000;

std::optional<os::ServiceRecord> agent() {
    return os::ServiceManager().record(QStringLiteral("SQLAgent$QUILLANPERSON"));
}

} // namespace

class TestStartupRoles : public QObject {
    Q_OBJECT
private slots:
    void startUnderName_data();
    void startUnderName();
    void updateHandOver_data();
    void updateHandOver();
    void updateCopyEndsWhenRestartFails();
};

void TestStartupRoles::startUnderName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("initstat");
    QTest::addColumn<bool>("enginesStarted");
    QTest::addColumn<bool>("leftoversRemoved");
    QTest::addColumn<bool>("autoRun");
    QTest::addColumn<SocketServer>("socketServer");
    QTest::addColumn<QString>("outcome");

    // name, engine, initstat | engine-start commands, clean-up, auto-run, socket server, outcome
    const auto started = SocketServer::Started, none = SocketServer::NotStarted,
               either = SocketServer::EitherWay;
    QTest::newRow("error stop") << "vevuvevod" << Engine::RegistryBroken << true << false << false
                                << false << none << kServiceListError;
    QTest::newRow("setup mode, running")
        << "vevuvevod" << Engine::Running << false << false << false << false << none << kSetupMode;
    QTest::newRow("setup mode, stopped") << "Halvex_server" << Engine::Stopped << false << false
                                         << false << false << none << kSetupMode;
    QTest::newRow("regular, running")
        << "vevuvevod" << Engine::Running << true << false << true << true << started << kServing;
    QTest::newRow("regular, stopped") << "vevuvevod" << Engine::Stopped << true << true << true
                                      << true << either << kServingOrProbeFailed;
    QTest::newRow("Halvex_server, running") << "Halvex_server" << Engine::Running << true << false
                                            << true << false << started << kServing;
    QTest::newRow("Halvex_server, stopped") << "Halvex_server" << Engine::Stopped << true << true
                                            << true << false << either << kServingOrProbeFailed;
    QTest::newRow("Server is another name")
        << "Server" << Engine::Running << true << false << false << false << started << kServing;
    QTest::newRow("another name, stopped") << "Server" << Engine::Stopped << true << true << false
                                           << false << either << kServingOrProbeFailed;
}

void TestStartupRoles::startUnderName() {
    QFETCH(QString, name);
    QFETCH(Engine, engine);
    QFETCH(bool, initstat);
    QFETCH(bool, enginesStarted);
    QFETCH(bool, leftoversRemoved);
    QFETCH(bool, autoRun);
    QFETCH(SocketServer, socketServer);
    QFETCH(QString, outcome);
    Installation installation;
    QVERIFY(installation.prepare(initstat ? "[Link]\ninitstat=init is ok\n" : ""));
    QVERIFY(prepareEngine(engine));
    QVERIFY(installation.addProgram(name));
    // A leftover of an update that is not running.
    QVERIFY(QFile::copy(installation.file(name), installation.file(QStringLiteral("server"))));
    const Outsiders outsiders({"server", "vevuvevod1", "sconn"});
    QVERIFY(outsiders.allRunning());

    const auto program = installation.start(name);
    QVERIFY(program->waitForStarted());
    QVERIFY(installation.waitUntilLogged(name, outcome, kEventLimitMs, u"No outcome"_qs));
    QVERIFY(installation.toolsWritten());
    QVERIFY(outsiders.allRunning());
    const QString sconn = installation.file(QStringLiteral("sconn"));
    if (socketServer == SocketServer::Started)
        QTRY_VERIFY_WITH_TIMEOUT(!processesOf(sconn).isEmpty(), kEventLimitMs);
    if (socketServer == SocketServer::NotStarted)
        QVERIFY(processesOf(sconn).isEmpty());
    if (enginesStarted)
        QTRY_COMPARE_WITH_TIMEOUT(agent()->state, os::ServiceState::Running, kEventLimitMs);

    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(QFile::exists(installation.file(QStringLiteral("server"))), !leftoversRemoved);
    QCOMPARE(os::AutoRun::command(),
             autoRun ? std::optional(os::AutoRun::quotedProgram(installation.file(name)))
                     : std::nullopt);
    if (engine != Engine::RegistryBroken) {
        QCOMPARE(agent()->startMode, enginesStarted ? os::StartMode::Auto : os::StartMode::Manual);
        QCOMPARE(agent()->state,
                 enginesStarted ? os::ServiceState::Running : os::ServiceState::Stopped);
    }
}

void TestStartupRoles::updateHandOver_data() {
    QTest::addColumn<QString>("startedAs");
    QTest::addColumn<QStringList>("updateFiles");
    QTest::addColumn<QString>("source");

    QTest::newRow("vevuvevod1") << "vevuvevod1" << QStringList{"vevuvevod1"} << "vevuvevod1";
    QTest::newRow("server") << "server" << QStringList{"server"} << "server";
    QTest::newRow("server beside vevuvevod1")
        << "server" << QStringList{"server", "vevuvevod1"} << "vevuvevod1";
}

void TestStartupRoles::updateHandOver() {
    QFETCH(QString, startedAs);
    QFETCH(QStringList, updateFiles);
    QFETCH(QString, source);
    Installation installation;
    const Outsiders outsiders({"vevuvevod"});
    QVERIFY(installation.prepare("[Link]\ninitstat=init is ok\n"));
    QVERIFY(prepareEngine(Engine::Running));
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod"), "old build"));
    const QString regular = installation.file(QStringLiteral("vevuvevod"));
    const auto oldServer = installation.start(QStringLiteral("vevuvevod"));
    QVERIFY(oldServer->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(installation.file(QStringLiteral("sconn"))).isEmpty(),
                             kEventLimitMs);
    // Added once the regular server's own start, which removes update copies, is over; each
    // with bytes of its own.
    for (const QString& name : updateFiles)
        QVERIFY(installation.addProgram(name, name.toUtf8()));
    const QByteArray sourceBytes = installation.bytes(source);

    const auto updateCopy = installation.start(startedAs);
    QVERIFY(updateCopy->waitForStarted());

    QVERIFY(hasEnded(*oldServer, kEventLimitMs));
    // The source's bytes replace the regular file; the server started from it removes the
    // update files, and the update copy ends.
    QTRY_COMPARE_WITH_TIMEOUT(installation.bytes(QStringLiteral("vevuvevod")), sourceBytes,
                              kEventLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(regular).isEmpty(), kEventLimitMs);
    QVERIFY(hasEnded(*updateCopy, kEventLimitMs));
    for (const QString& name : updateFiles)
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(installation.file(name)), kEventLimitMs);
    QVERIFY(!processesOf(regular).isEmpty());
    QVERIFY(outsiders.allRunning());
}

void TestStartupRoles::updateCopyEndsWhenRestartFails() {
    Installation installation;
    QVERIFY(installation.prepare("[Link]\ninitstat=init is ok\n"));
    QVERIFY(prepareEngine(Engine::Running));
    // A folder in the regular program's place: the copy over it and the restart both fail.
    QVERIFY(QDir().mkpath(installation.file(QStringLiteral("vevuvevod"))));
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod1")));

    const auto updateCopy = installation.start(QStringLiteral("vevuvevod1"));
    QVERIFY(updateCopy->waitForStarted());

    // It ends by itself, once its window has been shown, after the rest of its start.
    QVERIFY(hasEnded(*updateCopy, kEventLimitMs));
    QCOMPARE(updateCopy->exitStatus(), QProcess::NormalExit);
    QCOMPARE(updateCopy->exitCode(), 0);
    QVERIFY(QFileInfo(installation.file(QStringLiteral("vevuvevod"))).isDir());
    QVERIFY(QFile::exists(installation.file(QStringLiteral("vevuvevod1"))));
    QVERIFY(!processesOf(installation.file(QStringLiteral("sconn"))).isEmpty());
}

// Runs the test again inside a PID namespace of its own when the system allows it: ending the
// server's processes by name then never reaches another program on this machine.
int main(int argc, char** argv) {
    if (::getpid() != 1 &&
        std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") == 0) {
        std::vector<char*> arguments{const_cast<char*>("unshare"), const_cast<char*>("--pid"),
                                     const_cast<char*>("--fork"),
                                     const_cast<char*>("--mount-proc")};
        arguments.insert(arguments.end(), argv, argv + argc);
        arguments.push_back(nullptr);
        ::execvp("unshare", arguments.data());
    }
    QCoreApplication application(argc, argv);
    TestStartupRoles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_roles.moc"
