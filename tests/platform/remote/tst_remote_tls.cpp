// TLS on the client connection, end to end with the real processes on loopback: sconn admits a
// client by its open request, the echo test server started with -embedding does the handshake on
// the handed-over connection. Clear and TLS clients against off, on and required; client
// certificates; server certificates that the client must refuse; settings refused at the start.
#include "child_processes.h"
#include "echo_contract.h"
#include "file_helpers.h"
#include "remote/client_channel.h"
#include "remote/data_packet.h"
#include "remote/protocol_error.h"
#include "sconn_process.h"
#include "test_certificates.h"
#include "test_support.h"
#include "test_system_root.h"

#include <QDir>
#include <QTest>
#include <csignal>
#include <set>

using namespace remote_test;
using namespace test_support;

class TestRemoteTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void tlsAndClearClientsServedWhenOn();
    void laterConnectionResumesTheSession();
    void keyExchangeIsX25519WhereThePolicyPutsP384First();
    void clientGoneWhileServerWritesHarmsNobody();
    void clearClientRefusedWhenRequired();
    void tlsClientRefusedWhenOff();
    void clientCertificates_data();
    void clientCertificates();
    void nothingMadeForAClientWithoutCertificate();
    void serverCertificateRefused_data();
    void serverCertificateRefused();
    void settingsRefusedAtStart_data();
    void settingsRefusedAtStart();

private:
    // sconn with these settings and the certificate and key of server; false, the test failed,
    // when it does not listen.
    [[nodiscard]] bool startSconn(const QByteArray& settings,
                                  const QString& server = u"localhost"_qs);
    // A client that opened the echo class: over TLS when files is set, trusting the test CA
    // unless files names another.
    std::unique_ptr<remote::ClientChannel> openEcho(std::optional<remote::TlsClientFiles> files,
                                                    const QString& host = u"localhost"_qs);
    // The same with a client context of the caller's (null: clear text), whose sessions resume.
    std::unique_ptr<remote::ClientChannel>
    openEchoWith(const std::shared_ptr<remote::TlsContext>& context,
                 const QString& host = u"localhost"_qs);
    // The message of the failure that opening the echo class ends with; empty when it opened.
    QString openingFailure(std::optional<remote::TlsClientFiles> files,
                           const QString& host = u"localhost"_qs);
    QString file(const QString& name) const { return root_->path(u"certs/"_qs + name); }
    remote::TlsClientFiles trustingCa() const { return {file(u"ca.pem"_qs), {}, {}}; }

    std::unique_ptr<TestSystemRoot> root_;
    std::unique_ptr<TestCertificates> certificates_;
    SconnProcess sconn_;
    int sconnStarts_ = 0;
    std::set<qint64> servers_; // ended at cleanup, so that the next settings start a new one
};

void TestRemoteTls::initTestCase() {
    root_ = std::make_unique<TestSystemRoot>();
    QVERIFY(root_->isValid());
    // A system policy that puts P-384 first (as some do), for this process and the ones it
    // starts; read once, before the first use of OpenSSL.
    const QString policy = root_->path(u"openssl.cnf"_qs);
    QVERIFY(writeFile(policy, "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                              "system_default = tls\n[tls]\nGroups = P-384:P-521:P-256:X25519\n"));
    qputenv("OPENSSL_CONF", QFile::encodeName(policy));
    QVERIFY(QDir().mkpath(root_->path(u"certs"_qs)));
    certificates_ = std::make_unique<TestCertificates>(root_->path(u"certs"_qs));
    QVERIFY(certificates_->makeTlsPeers());
    QVERIFY(root_->writeInstallSettings({}));
    QCOMPARE(QProcess::execute(QStringLiteral(ECHO_SERVER), {QStringLiteral("-regserver")}), 0);
}

void TestRemoteTls::cleanup() {
    sconn_.stop();
    for (const qint64 pid : servers_) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 20000);
    }
    servers_.clear();
}

bool TestRemoteTls::startSconn(const QByteArray& settings, const QString& server) {
    const QByteArray certificate = "SocketTlsCertificate=" + file(server + u".pem"_qs).toUtf8() +
                                   "\nSocketTlsKey=" + file(server + u".key"_qs).toUtf8() + '\n';
    // A log of its own: the line that tells the port must be this sconn's.
    const QString log = root_->path(u"sconn-%1.log"_qs.arg(++sconnStarts_));
    return root_->writeInstallSettings("SocketStartTimeout=20\n" + certificate + settings) &&
           sconn_.start(QStringLiteral(SCONN_PROGRAM), log);
}

std::unique_ptr<remote::ClientChannel>
TestRemoteTls::openEcho(std::optional<remote::TlsClientFiles> files, const QString& host) {
    return openEchoWith(files ? remote::TlsContext::client(*files) : nullptr, host);
}

std::unique_ptr<remote::ClientChannel>
TestRemoteTls::openEchoWith(const std::shared_ptr<remote::TlsContext>& context,
                            const QString& host) {
    auto client = std::make_unique<remote::ClientChannel>();
    if (context)
        client->useTls(context);
    client->connectTo(host, sconn_.port());
    client->open(QLatin1String(echo::kProgId));
    servers_.insert(client->call(echo::Dispid::ProcessId).result.toLongLong());
    return client;
}

QString TestRemoteTls::openingFailure(std::optional<remote::TlsClientFiles> files,
                                      const QString& host) {
    try {
        openEcho(std::move(files), host);
        return {};
    } catch (const os::Error& error) {
        return error.message();
    }
}

void TestRemoteTls::tlsAndClearClientsServedWhenOn() {
    QVERIFY(startSconn("SocketTls=on\n"));
    for (const QString& host : {u"localhost"_qs, u"127.0.0.1"_qs}) {
        const auto client = openEcho(trustingCa(), host);
        QCOMPARE(client->call(QStringLiteral("Concat"), {u"über "_qs, u"TLS"_qs}).result,
                 QVariant(u"über TLS"_qs));
        // Rows streamed in many parts, frames far larger than a TLS record.
        const remote::DataPacket packet =
            remote::dataPacketFromVariant(client->call(echo::Dispid::Rows, {qint64(50000)}).result);
        QCOMPARE(packet.rows.size(), 50000);
        QCOMPARE(packet.rows.last().first(), QVariant(qint64(49999)));
    }
    const auto clear = openEcho(std::nullopt);
    QCOMPARE(clear->call(echo::Dispid::Echo, {qint64(7)}).result, QVariant(qint64(7)));
}

void TestRemoteTls::laterConnectionResumesTheSession() {
    QVERIFY(startSconn("SocketTls=on\n"));
    const auto context = remote::TlsContext::client(trustingCa());
    std::vector<std::unique_ptr<remote::ClientChannel>> clients;
    // The first stays open: the server process, whose tickets they are, serves them all.
    for (int i = 0; i < 3; ++i) {
        auto client = openEchoWith(context);
        QCOMPARE(client->tlsResumed(), i > 0);
        clients.push_back(std::move(client));
    }
    QCOMPARE(servers_.size(), std::size_t(1));
}

// Every handshake, a resumed one too, makes a key exchange in the client's first group; P-384
// would make each one dearer many times over.
void TestRemoteTls::keyExchangeIsX25519WhereThePolicyPutsP384First() {
    QVERIFY(startSconn("SocketTls=on\n"));
    const auto context = remote::TlsContext::client(trustingCa());
    std::vector<std::unique_ptr<remote::ClientChannel>> clients; // one server serves both
    for (int i = 0; i < 2; ++i) {
        auto client = openEchoWith(context);
        QCOMPARE(client->tlsResumed(), i > 0);
        QCOMPARE(client->tlsGroup(), u"x25519"_qs);
        clients.push_back(std::move(client));
    }
}

void TestRemoteTls::clientGoneWhileServerWritesHarmsNobody() {
    QVERIFY(startSconn("SocketTls=on\n"));
    const auto bystander = openEcho(trustingCa());
    const qint64 pid = bystander->call(echo::Dispid::ProcessId).result.toLongLong();
    for (int i = 0; i < 3; ++i) {
        // Asks for far more than the socket buffers hold, and leaves without reading it: the
        // server writes into a closed connection.
        const auto leaver = openEcho(trustingCa());
        leaver->sendCall(echo::Dispid::Rows, {qint64(200000)});
        leaver->close();
    }
    QCOMPARE(bystander->call(QStringLiteral("Concat"), {u"still "_qs, u"here"_qs}).result,
             QVariant(u"still here"_qs));
    QCOMPARE(bystander->call(echo::Dispid::ProcessId).result.toLongLong(), pid);
}

void TestRemoteTls::clearClientRefusedWhenRequired() {
    QVERIFY(startSconn("SocketTls=required\n"));
    try {
        openEcho(std::nullopt);
        QFAIL("a clear client was served");
    } catch (const remote::RemoteError& error) {
        QCOMPARE(error.failure().message, u"This server requires TLS"_qs);
        QCOMPARE(error.failure().code, remote::ErrorCode::Fail);
    }
    QCOMPARE(openingFailure(trustingCa()), QString());
}

void TestRemoteTls::tlsClientRefusedWhenOff() {
    QVERIFY(startSconn("SocketTls=off\n"));
    try {
        openEcho(trustingCa());
        QFAIL("a TLS client was served");
    } catch (const remote::RemoteError& error) {
        QCOMPARE(error.failure().message, u"TLS is not enabled on this server"_qs);
    }
    QCOMPARE(openingFailure(std::nullopt), QString());
}

void TestRemoteTls::clientCertificates_data() {
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("failure");
    QTest::newRow("signed by the CA") << "client"
                                      << "";
    QTest::newRow("none") << ""
                          << "TLS read failed: tlsv13 alert certificate required";
    QTest::newRow("expired") << "expired client"
                             << "TLS read failed: sslv3 alert certificate expired";
    QTest::newRow("of another CA") << "stranger client"
                                   << "TLS read failed: tlsv1 alert unknown ca";
}

void TestRemoteTls::clientCertificates() {
    QFETCH(QString, certificate);
    QFETCH(QString, failure);
    QVERIFY(
        startSconn("SocketTls=required\nSocketTlsClientCa=" + file(u"ca.pem"_qs).toUtf8() + '\n'));
    remote::TlsClientFiles files = trustingCa();
    if (!certificate.isEmpty()) {
        files.certificate = file(certificate + u".pem"_qs);
        files.key = file(certificate + u".key"_qs);
    }
    QCOMPARE(openingFailure(files), failure);
}

// The server makes a client's object while the client finishes the handshake, but only once it
// knows the client: one that is still to show its certificate is refused before anything is made.
void TestRemoteTls::nothingMadeForAClientWithoutCertificate() {
    QVERIFY(
        startSconn("SocketTls=required\nSocketTlsClientCa=" + file(u"ca.pem"_qs).toUtf8() + '\n'));
    const QString message = u"made"_qs;
    const QString log = root_->path(u"echo-server.log"_qs);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ECHO_CREATE_FAILS"_qs, message);
    auto server = startLogged(QStringLiteral(ECHO_SERVER), {}, log, u"ready"_qs, environment);
    QVERIFY(server);

    QCOMPARE(openingFailure(trustingCa()),
             u"TLS read failed: tlsv13 alert certificate required"_qs);
    remote::TlsClientFiles files = trustingCa();
    files.certificate = file(u"client.pem"_qs);
    files.key = file(u"client.key"_qs);
    const auto context = remote::TlsContext::client(files);
    for (int i = 0; i < 2; ++i) { // the second resumes the first's session
        const auto client = openEchoWith(context);
        QCOMPARE(client->tlsResumed(), i > 0);
        QCOMPARE(client->call(echo::Dispid::Created).result, QVariant(message));
        QCOMPARE(client->call(echo::Dispid::ProcessId).result.toLongLong(), server->processId());
    }
    // Reports come in the order of the creations: the served clients' two are all there are.
    const QString made = u"creation failed: "_qs + message;
    QTRY_COMPARE(fileText(log).count(made), 2);
    servers_.erase(server->processId());
    stop(server);
}

void TestRemoteTls::serverCertificateRefused_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("failure");
    const QString verifyFailed = u"TLS handshake failed: certificate verify failed"_qs;
    const QString untrusted = verifyFailed + u" (unable to get local issuer certificate)"_qs;
    QTest::newRow("name mismatch") << "elsewhere"
                                   << "ca.pem"
                                   << "localhost" << verifyFailed + u" (hostname mismatch)"_qs;
    QTest::newRow("address mismatch") << "elsewhere"
                                      << "ca.pem"
                                      << "127.0.0.1" << verifyFailed + u" (IP address mismatch)"_qs;
    QTest::newRow("signed by an untrusted CA") << "localhost"
                                               << "stranger ca.pem"
                                               << "localhost" << untrusted;
    QTest::newRow("the system's CAs") << "localhost"
                                      << ""
                                      << "localhost" << untrusted;
}

void TestRemoteTls::serverCertificateRefused() {
    QFETCH(QString, server);
    QFETCH(QString, ca);
    QFETCH(QString, host);
    QFETCH(QString, failure);
    QVERIFY(startSconn("SocketTls=on\n", server));
    remote::TlsClientFiles files;
    if (!ca.isEmpty())
        files.ca = file(ca);
    QCOMPARE(openingFailure(files, host), failure);
}

void TestRemoteTls::settingsRefusedAtStart_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("SocketTls misspelt")
        << QByteArray("SocketTls=requird\n")
        << QByteArray("sconn: SocketTls: 'requird' is none of off, on and required\n");
    QTest::newRow("no certificate")
        << QByteArray("SocketTls=on\nSocketTlsCertificate=/nonexistent/server.pem\n")
        << QByteArray("sconn: Cannot use the certificate /nonexistent/server.pem: ");
}

void TestRemoteTls::settingsRefusedAtStart() {
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, error);
    QVERIFY(root_->writeInstallSettings(settings));
    const Finished ended = runToEnd(QStringLiteral(SCONN_PROGRAM),
                                    {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("--port"), QStringLiteral("0")});
    QCOMPARE(ended.exitCode, 1);
    QVERIFY2(ended.err.contains(error), ended.err.constData());
}

QTEST_GUILESS_MAIN(TestRemoteTls)
#include "tst_remote_tls.moc"
