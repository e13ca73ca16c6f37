// Starting the class's server on demand: with no class factory answering, sconn starts the
// registered server with -embedding; that process serves every client that comes meanwhile and
// ends when its last client leaves. A client that arrives while that server is ending is handed
// to the next server. A failing creation handler still leaves the client served.
#include "child_processes.h"
#include "echo_contract.h"
#include "file_helpers.h"
#include "recorded_lines.h"
#include "remote/client_channel.h"
#include "sconn_process.h"
#include "test_system_root.h"

#include <QTest>
#include <csignal>
#include <set>
#include <thread>

using namespace remote_test;
using namespace test_support;

class TestRemoteEmbedding : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startedServerEndsWithItsLastClient();
    void burstOfClientsStartsOneServer();
    void clientsArrivingWhileServerEndsAreServed();
    void failedCreationStillServesClient();

private:
    std::unique_ptr<remote::ClientChannel> openEcho() const;
    qint64 serverPid(remote::ClientChannel& client);

    std::unique_ptr<TestSystemRoot> root_;
    SconnProcess sconn_;
    std::set<qint64> started_; // servers seen, ended at cleanup if a test failed
};

void TestRemoteEmbedding::init() {
    root_ = std::make_unique<TestSystemRoot>();
    QVERIFY(root_->isValid());
    QVERIFY(root_->writeInstallSettings("SocketStartTimeout=20\n"));
    QCOMPARE(QProcess::execute(QStringLiteral(ECHO_SERVER), {QStringLiteral("-regserver")}), 0);
    QVERIFY(sconn_.start(QStringLiteral(SCONN_PROGRAM), root_->path(QStringLiteral("sconn.log"))));
}

void TestRemoteEmbedding::cleanup() {
    for (const qint64 pid : started_) {
        if (processAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    started_.clear();
    sconn_.stop();
    root_.reset();
}

std::unique_ptr<remote::ClientChannel> TestRemoteEmbedding::openEcho() const {
    auto client = std::make_unique<remote::ClientChannel>();
    client->connectTo(QStringLiteral("127.0.0.1"), sconn_.port());
    client->open(QLatin1String(echo::kProgId));
    return client;
}

qint64 TestRemoteEmbedding::serverPid(remote::ClientChannel& client) {
    const qint64 pid = client.call(echo::Dispid::ProcessId).result.toLongLong();
    started_.insert(pid);
    return pid;
}

void TestRemoteEmbedding::startedServerEndsWithItsLastClient() {
    auto first = openEcho();
    const qint64 pid = serverPid(*first);
    QVERIFY(
        fileText(root_->path(QStringLiteral("sconn.log"))).contains(QStringLiteral("-embedding")));
    auto second = openEcho();
    QCOMPARE(serverPid(*second), pid);

    first.reset();
    // One client is left: the server goes on serving it.
    QCOMPARE(
        second->call(QStringLiteral("Concat"), {QStringLiteral("a"), QStringLiteral("b")}).result,
        QVariant(QStringLiteral("ab")));
    QCOMPARE(serverPid(*second), pid);
    QVERIFY(processAlive(pid));

    second.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 20000);

    // The next client starts a server again.
    auto third = openEcho();
    const qint64 next = serverPid(*third);
    QVERIFY(processAlive(next));
    third.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(next), 20000);
}

void TestRemoteEmbedding::burstOfClientsStartsOneServer() {
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<remote::ClientChannel>> clients(kClients);
    std::vector<std::thread> threads;
    RecordedLines failures;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            try {
                clients[i] = openEcho();
            } catch (const os::Error& error) {
                failures.add(error.message());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY2(failures.isEmpty(), failures.text());
    std::set<qint64> pids;
    for (auto& client : clients)
        pids.insert(serverPid(*client));
    QCOMPARE(pids.size(), size_t(1));
    clients.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(*pids.begin()), 20000);
}

void TestRemoteEmbedding::clientsArrivingWhileServerEndsAreServed() {
    // Each client calls once and leaves before its stream's next one comes: every server ends as
    // soon as it is idle, so that clients regularly reach a server that is ending.
    constexpr int kStreams = 2;
    constexpr int kClientsPerStream = 25;
    RecordedLines failures;
    std::vector<std::set<qint64>> serversOfStream(kStreams); // each stream writes only its own
    std::vector<std::thread> streams;
    for (int stream = 0; stream < kStreams; ++stream) {
        streams.emplace_back([&, stream] {
            for (int i = 0; i < kClientsPerStream; ++i) {
                try {
                    serversOfStream[stream].insert(
                        openEcho()->call(echo::Dispid::ProcessId).result.toLongLong());
                } catch (const os::Error& error) {
                    failures.add(error.message());
                }
            }
        });
    }
    for (std::thread& thread : streams)
        thread.join();
    std::set<qint64> servers;
    for (const std::set<qint64>& some : serversOfStream)
        servers.insert(some.begin(), some.end());
    started_.insert(servers.begin(), servers.end());
    QVERIFY2(failures.isEmpty(), failures.text());
    // No server outlives its clients, however their hand-overs went.
    for (const qint64 pid : servers)
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 20000);
}

void TestRemoteEmbedding::failedCreationStillServesClient() {
    const QString message = QStringLiteral("Login failed for user 'sa'.");
    const QString log = root_->path(QStringLiteral("echo.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ECHO_CREATE_FAILS"), message);
    auto server =
        startLogged(QStringLiteral(ECHO_SERVER), {}, log, QStringLiteral("ready"), environment);
    QVERIFY(server);

    auto client = openEcho();
    QCOMPARE(client->call(echo::Dispid::Created).result, QVariant(message));
    QTRY_VERIFY(fileText(log).contains(QStringLiteral("creation failed: ") + message));
    // A server started by hand stays when its clients leave; the next client is served by it.
    client.reset();
    client = openEcho();
    QCOMPARE(client->call(echo::Dispid::ProcessId).result.toLongLong(), server->processId());
    client.reset();
    stop(server);
}

QTEST_GUILESS_MAIN(TestRemoteEmbedding)
#include "tst_remote_embedding.moc"
