// The web refresh and the downloads on the core, against the real vendor-service on loopback: the
// three documents applied only together (GBK text decoded), every kind of failed request leaving
// everything shown as it was, the time limits keeping the console alive, the version fields by
// position, Timer1 and the log, the refresh command, the client package and clientver, and server
// updates that run only with a valid signature.
#include "console/core/console_core.h"
#include "console_test_support.h"
#include "file_helpers.h"
#include "hostile_vendor.h"
#include "os/update_signature.h"
#include "peak_memory.h"
#include "test_certificates.h"
#include "vendor_service_process.h"
#include "webservice/vendor_addresses.h"

#include <QSignalSpy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using test_support::fileContent;
using test_support::HostileVendor;
using test_support::TestCertificates;
using test_support::VendorServiceProcess;
using test_support::writeFile;

namespace {

// The two status texts a refresh can end with in these tests. The log line written with them is
// checked by its ending: two spaces, then the text.
const QString kReady = QStringLiteral("正常,已就绪.");
const QString kOffline = QStringLiteral("无法访问互联网...");
// Timer1's interval in milliseconds after a refresh that succeeded: 6 x 60 x 60 x 1000 = 21600000.
constexpr int kSixHours = 21600000;
// 15 x 60 x 1000 = 900000 ms, the interval after a failed refresh and also before the first one,
// so a console that is offline asks again sooner.
constexpr int kFifteenMinutes = 900000;

// Paths have no leading slash, which is the form serve() takes; the checks on received requests
// put the slash in front.
const QString kNewsPath = QStringLiteral("quillanperson/webnews.php");
const QString kVersionsPath = QStringLiteral("quillanperson/versc.php");
const QString kLinkPath = QStringLiteral("quillanperson/www.php");
const QString kClientPath = QStringLiteral("quillanperson/download/c/client.exe");
const QString kServerPath = QStringLiteral("quillanperson/download/s/server.exe");

// A version document announcing serverVersion and, for package code "c", clientVersion.
QByteArray versions(const QString& serverVersion, const QString& clientVersion = {}) {
    // One separator stands between the fields because the core reads them by position: in "s9.9.9
    // c2.0.0" the client version begins at index 7. Without a client version the document ends in
    // the separator.
    return (serverVersion + u' ' + clientVersion).toLatin1();
}
// Announcing the program's own version gives the refresh no reason to ask for a server update, so
// a test can look at the documents or the client package alone.
QByteArray ownVersions(const QString& clientVersion = {}) {
    return versions(webservice::ownServerVersion(), clientVersion);
}

QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// A program that records its start by adding mark as a line to the file "started" in folder;
// what follows its last line (a signature) is never read.
QByteArray startRecorder(const QString& folder, const QByteArray& mark = "started") {
    return "#!/bin/sh\nprintf '" + mark + "\\n' >> '" + folder.toUtf8() + "started'\nexit 0\n";
}

// The three documents of a refresh announcing client version c2.0.0, served plainly by vendor.
void serveDocuments(HostileVendor& vendor) {
    vendor.servePlainly("/" + kNewsPath.toLatin1(), "news");
    vendor.servePlainly("/" + kVersionsPath.toLatin1(), ownVersions("c2.0.0"));
    vendor.servePlainly("/" + kLinkPath.toLatin1(), "link");
}

using SignedFile = std::function<QByteArray(const TestCertificates&)>;

} // namespace

// Lets a std::function be a column of a test data table. It has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(SignedFile)

class TestWebRefresh : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() once, then init() and cleanup() around each test function and
    // each of its data rows, so every row gets a fresh console, service and program folder.
    void initTestCase();
    void init();
    void cleanup();

    void appliesAllThreeDocuments();
    void followsRedirects();
    void failedRefreshAppliesNothing_data();
    void failedRefreshAppliesNothing();
    void silentServerFailsWithinLimitsWhileTheTickGoesOn();
    void tricklingDocumentFailsWithinTheTransferLimit();
    void versionThatCannotBeAVersionFailsTheRefresh_data();
    void versionThatCannotBeAVersionFailsTheRefresh();
    void refreshCommandRunsToItsEndInsideAWait();
    void versionFields_data();
    void versionFields();
    void tickLogsBeforeItsRefreshAndRemovesLeftovers();
    void refreshCommandClearsTheLogAndStartsTheSocketServer();

    void nothingToDownload_data();
    void nothingToDownload();
    void failedClientDownloadKeepsClientver();
    void newClientVersionReplacesThePackage();
    void unwritablePackageReachesTheErrorBoxAfterStatusLogAndTimer();
    void failedServerDownloadLeavesNoFile();
    void downloadBeyondTheSizeLimitLeavesNoFile_data();
    void downloadBeyondTheSizeLimitLeavesNoFile();
    void tricklingDownloadFailsWithinItsTransferLimit();
    void refusedServerUpdate_data();
    void refusedServerUpdate();
    void verifiedServerUpdateStartsAndEndsTheProgram();
    void updateSwappedAfterItsVerificationNeverRuns();

private:
    // install.ini: the vendor, short time limits, and more lines.
    [[nodiscard]] bool installSettings(const QByteArray& more) const;
    // The package code "c" and the trusted publisher.
    [[nodiscard]] bool trustPublisher() const;
    QTimer* timer(const QString& name) const { return core_->findChild<QTimer*>(name); }
    QString programFile(const QString& name) const { return system_->programFolder() + name; }
    QString clientver() const { return system_->config().read(Config::kClientVer); }
    QByteArray recorder(const QByteArray& mark = "started") const {
        return startRecorder(system_->programFolder(), mark);
    }
    QByteArray sign(const QString& signer, const QByteArray& content = {}) const {
        return os::signUpdate(content.isEmpty() ? recorder() : content, certificates_->key(signer),
                              certificates_->certificate(signer));
    }

    // Declared before certificates_, so it is destroyed after them and the folder outlives the
    // object working in it.
    QTemporaryDir certificateFolder_;
    std::unique_ptr<TestCertificates> certificates_;
    std::unique_ptr<ConsoleTestSystem> system_;
    std::unique_ptr<VendorServiceProcess> service_;
    std::unique_ptr<RecordingView> view_;
    std::unique_ptr<ConsoleCore> core_;
    // The log lines received since init() connected the signals or since the core last cleared its
    // log.
    QStringList log_;
};

void TestWebRefresh::initTestCase() {
    QVERIFY(certificateFolder_.isValid());
    certificates_ = std::make_unique<TestCertificates>(certificateFolder_.path());
    // A failure here makes Qt Test skip the test functions, so they can rely on the signers being
    // there.
    QVERIFY(certificates_->makeSigners());
}

// The order matters: the settings need both the system root and the service's address, and they
// are written before the core is made. The core comes after the view it is attached to.
void TestWebRefresh::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    service_ = std::make_unique<VendorServiceProcess>(QStringLiteral(VENDOR_SERVICE));
    QVERIFY(service_->isValid());
    // Replaces the placeholder vendor address that ConsoleTestSystem wrote with the address of
    // this row's service.
    QVERIFY(installSettings({}));
    view_ = std::make_unique<RecordingView>();
    // RecordingView reports the daily backup as checked unless told otherwise; these tests leave
    // it off.
    view_->dailyBackup = false;
    core_ = std::make_unique<ConsoleCore>(system_->programFolder());
    core_->attach(*view_);
    core_->state().setWebBase(service_->baseUrl());
    // The log is recorded from here on, so lines from making or attaching the core do not enter
    // the counts the tests compare.
    log_.clear();
    connect(&core_->state(), &ConsoleState::logLineAppended, this,
            [this](const QString& line) { log_.append(line); });
    // Mirrors a cleared log, so that after the refresh command log_ holds just what was logged
    // after the clearing.
    connect(&core_->state(), &ConsoleState::logCleared, this, [this] { log_.clear(); });
}

// Takes things down in the reverse order of init(): the core goes first because it was attached to
// the view by reference.
void TestWebRefresh::cleanup() {
    core_.reset();
    view_.reset();
    service_.reset();
    system_.reset();
}

bool TestWebRefresh::installSettings(const QByteArray& more) const {
    // Rewrites the whole section, so lines from an earlier call are lost. A test that needs
    // several extra settings must pass them together, as trustPublisher() does.
    return system_->writeInstallSettings("VendorBaseUrl=" + service_->baseUrl().toUtf8() +
                                         "\nVendorConnectTimeout=2\nVendorReadTimeout=2\n" + more);
}

bool TestWebRefresh::trustPublisher() const {
    // The configured certificate is "publisher", while the accepted updates are signed with
    // "signer": the signing certificate need not be the configured one itself.
    return installSettings("ClientPackageCode=c\nUpdatePublisherCert=" +
                           certificates_->certificate("publisher").toUtf8() + "\n");
}

void TestWebRefresh::appliesAllThreeDocuments() {
    const QString news = QStringLiteral("新版本已发布，请及时更新。\r\n第二行 ");
    QVERIFY(installSettings("ClientPackageCode=c\n"));
    QVERIFY(system_->writeIni("[Link]\nclientver=c1.0.0\n"));
    QVERIFY(service_->serveDocuments(gbk(news), ownVersions("c1.0.0"), "http://vendor.example/"));

    core_->refreshWebInfo();

    QCOMPARE(view_->webnews, news);
    QCOMPARE(view_->wwwlink, QStringLiteral("http://vendor.example/"));
    QCOMPARE(core_->webRefresh().latestServerVersion(), webservice::ownServerVersion());
    QCOMPARE(core_->state().latestClientVersion(), QStringLiteral("c1.0.0"));
    QCOMPARE(core_->state().statusText(), kReady);
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_[0].endsWith(u"  "_qs + kReady), qPrintable(log_[0]));
    QVERIFY(timer("Timer1")->isActive());
    QCOMPARE(timer("Timer1")->interval(), kSixHours);
    const QStringList requests = service_->requests();
    QCOMPARE(requests, (QStringList{"GET /" + kNewsPath + " 200", "GET /" + kVersionsPath + " 200",
                                    "GET /" + kLinkPath + " 200"}));
}

void TestWebRefresh::followsRedirects() {
    VendorServiceProcess moved(QStringLiteral(VENDOR_SERVICE), service_->baseUrl());
    QVERIFY(moved.isValid());
    QVERIFY(service_->serveDocuments("news", ownVersions(), "link"));
    core_->state().setWebBase(moved.baseUrl());

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kReady);
    QCOMPARE(view_->webnews, QStringLiteral("news"));
    QCOMPARE(view_->wwwlink, QStringLiteral("link"));
    QVERIFY(moved.requestsFor(u'/' + kNewsPath) > 0);
    QCOMPARE(service_->requestsFor(u'/' + kNewsPath), 1);
}

void TestWebRefresh::failedRefreshAppliesNothing_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("served");
    // The documents the service is expected to be asked for, the failing one included. It stays
    // empty where the web base points at another listener.
    QTest::addColumn<QStringList>("fetched");
    const QStringList all{kNewsPath, kVersionsPath, kLinkPath};
    QTest::newRow("first document missing (404)")
        << "service" << QStringList{kVersionsPath, kLinkPath} << QStringList{kNewsPath};
    QTest::newRow("second fails after the first arrived")
        << "service" << QStringList{kNewsPath, kLinkPath} << QStringList{kNewsPath, kVersionsPath};
    QTest::newRow("third fails after two arrived")
        << "service" << QStringList{kNewsPath, kVersionsPath} << all;
    QTest::newRow("connection refused") << "refused" << all << QStringList();
    QTest::newRow("accepts and never answers") << "silent" << all << QStringList();
}

void TestWebRefresh::failedRefreshAppliesNothing() {
    QFETCH(QString, server);
    QFETCH(QStringList, served);
    QFETCH(QStringList, fetched);
    QVERIFY(installSettings("ClientPackageCode=c\n"));
    for (const QString& path : served)
        QVERIFY(
            service_->serve(path, path == kVersionsPath ? versions("s9.9.9", "c9.9.9") : "new"));
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    if (server == u"refused")
        listener.close();
    if (server != u"service")
        core_->state().setWebBase(address);
    view_->webnews = QStringLiteral("old news");
    view_->wwwlink = QStringLiteral("old link");
    core_->state().setLatestClientVersion(QStringLiteral("c1.0.0"));

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kOffline);
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_[0].endsWith(u"  "_qs + kOffline), qPrintable(log_[0]));
    QVERIFY(timer("Timer1")->isActive());
    QCOMPARE(timer("Timer1")->interval(), kFifteenMinutes);
    QCOMPARE(view_->webnews, QStringLiteral("old news"));
    QCOMPARE(view_->wwwlink, QStringLiteral("old link"));
    QCOMPARE(core_->state().latestClientVersion(), QStringLiteral("c1.0.0"));
    QCOMPARE(core_->webRefresh().latestServerVersion(), QString());
    for (const QString& path : {kNewsPath, kVersionsPath, kLinkPath})
        QCOMPARE(service_->requestsFor(u'/' + path), fetched.contains(path) ? 1 : 0);
    QVERIFY(!QFile::exists(programFile(webservice::kServerUpdateFile)));
}

void TestWebRefresh::silentServerFailsWithinLimitsWhileTheTickGoesOn() {
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QByteArray request;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* client = silent.nextPendingConnection();
        connect(client, &QTcpSocket::readyRead, this,
                [&, client] { request += client->readAll(); });
    });
    core_->state().setWebBase(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    QSignalSpy ticks(timer("backupTimer"), &QTimer::timeout);

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kOffline);
    // The read limit of 2 s passed inside the wait: the one-second tick ran meanwhile.
    QVERIFY(!ticks.isEmpty());
    QVERIFY(view_->status.size() == 3);
    QVERIFY2(request.startsWith("GET /quillanperson/webnews.php HTTP/1.1\r\n"),
             request.constData());
    QVERIFY2(request.contains("\r\nUser-Agent: Mozilla/5.0\r\n"), request.constData());
}

void TestWebRefresh::tricklingDocumentFailsWithinTheTransferLimit() {
    // A byte every 200 ms never trips the read limit; the document would be whole after 8 s.
    HostileVendor trickling(HostileVendor::Manner::Trickle, QByteArray(40, 'n'));
    QVERIFY(trickling.isValid());
    QVERIFY(installSettings("VendorTransferTimeout=1\n"));
    core_->state().setWebBase(trickling.baseUrl());
    view_->webnews = QStringLiteral("old news");

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kOffline);
    QCOMPARE(trickling.requests(), 1);
    QCOMPARE(view_->webnews, QStringLiteral("old news"));
    QCOMPARE(timer("Timer1")->interval(), kFifteenMinutes);
}

void TestWebRefresh::versionThatCannotBeAVersionFailsTheRefresh_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("line break in the client version") << QByteArray("s9.9.9 c2.\n0.0");
    QTest::newRow("carriage return in the client version") << QByteArray("s9.9.9 c2.0\r0");
    QTest::newRow("control character in the client version") << QByteArray("s9.9.9 c2\x01.0.0");
    QTest::newRow("line break in the server version") << QByteArray("s9.9\n9 c2.0.0");
    QTest::newRow("tab in the server version") << QByteArray("s9\t9.9 c2.0.0");
}

void TestWebRefresh::versionThatCannotBeAVersionFailsTheRefresh() {
    QFETCH(QByteArray, document);
    QVERIFY(installSettings("ClientPackageCode=c\n"));
    const QByteArray ini("[Link]\nclientver=c1.0.0\n");
    QVERIFY(system_->writeIni(ini));
    QVERIFY(service_->serveDocuments("news", document, "link"));
    QVERIFY(service_->serve(kClientPath, "package"));
    core_->state().setLatestClientVersion(QStringLiteral("c1.0.0"));
    view_->webnews = QStringLiteral("old news");

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kOffline);
    QCOMPARE(timer("Timer1")->interval(), kFifteenMinutes);
    QVERIFY(view_->messages.isEmpty());
    QCOMPARE(view_->webnews, QStringLiteral("old news"));
    QCOMPARE(core_->state().latestClientVersion(), QStringLiteral("c1.0.0"));
    QCOMPARE(core_->webRefresh().latestServerVersion(), QString());
    QCOMPARE(fileContent(system_->programFolder() + u"quillan.ini"_qs), ini);
    QCOMPARE(service_->requests().size(), 3);
}

void TestWebRefresh::refreshCommandRunsToItsEndInsideAWait() {
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QVERIFY(service_->serveDocuments("nested news", ownVersions(), "nested link"));
    core_->state().setWebBase(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // "刷" pressed while the refresh waits for the silent server, once the service has moved.
    QTimer::singleShot(0, this, [this] {
        core_->state().setWebBase(service_->baseUrl());
        core_->refreshAndStartServing();
    });

    core_->refreshWebInfo();

    // The nested refresh applied its documents; the outer one, failing last, changed nothing
    // shown but set status, log and timer last.
    QCOMPARE(log_.size(), 2);
    QVERIFY2(log_[0].endsWith(u"  "_qs + kReady), qPrintable(log_[0]));
    QVERIFY2(log_[1].endsWith(u"  "_qs + kOffline), qPrintable(log_[1]));
    QCOMPARE(view_->webnews, QStringLiteral("nested news"));
    QCOMPARE(view_->wwwlink, QStringLiteral("nested link"));
    QCOMPARE(core_->state().statusText(), kOffline);
    QCOMPARE(timer("Timer1")->interval(), kFifteenMinutes);
}

void TestWebRefresh::versionFields_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<QString>("clientVersion");
    const QByteArray full("s9.8.7|c1.1.1|d2.2.2|a3.3.3|and more");
    QTest::newRow("c") << "c" << full << "s9.8.7"
                       << "c1.1.1";
    QTest::newRow("d") << "d" << full << "s9.8.7"
                       << "d2.2.2";
    QTest::newRow("a") << "a" << full << "s9.8.7"
                       << "a3.3.3";
    QTest::newRow("no code keeps the client version") << "" << full << "s9.8.7"
                                                      << "previous";
    QTest::newRow("other code keeps the client version") << "b" << full << "s9.8.7"
                                                         << "previous";
    QTest::newRow("capital code keeps the client version") << "C" << full << "s9.8.7"
                                                           << "previous";
    QTest::newRow("short server field") << "c" << QByteArray("s1.2") << "s1.2"
                                        << "";
    QTest::newRow("seven characters") << "d" << QByteArray("s9.8.7x") << "s9.8.7"
                                      << "";
    QTest::newRow("field cut off") << "a" << QByteArray("s9.8.7 c1.1.1 d2.2.2 a3.") << "s9.8.7"
                                   << "a3.";
    QTest::newRow("empty document") << "c" << QByteArray() << ""
                                    << "";
    QTest::newRow("a line break between the fields counts as a character")
        << "c" << QByteArray("s9.8.7\nc1.1.1") << "s9.8.7"
        << "c1.1.1";
}

void TestWebRefresh::versionFields() {
    QFETCH(QString, code);
    QFETCH(QByteArray, document);
    QFETCH(QString, serverVersion);
    QFETCH(QString, clientVersion);
    QVERIFY(installSettings("ClientPackageCode=" + code.toUtf8() + "\n"));
    QVERIFY(service_->serveDocuments("news", document, "link"));
    core_->state().setLatestClientVersion(QStringLiteral("previous"));

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kReady);
    QCOMPARE(core_->webRefresh().latestServerVersion(), serverVersion);
    QCOMPARE(core_->state().latestClientVersion(), clientVersion);
}

void TestWebRefresh::tickLogsBeforeItsRefreshAndRemovesLeftovers() {
    QVERIFY(timer("Timer1")->isActive());
    QCOMPARE(timer("Timer1")->interval(), kFifteenMinutes);
    QVERIFY(service_->serveDocuments("news", ownVersions(), "link"));
    QVERIFY(writeFile(programFile(webservice::kServerUpdateFile), "left over"));
    QVERIFY(writeFile(programFile(webservice::kServerUpdateOtherFile), "left over"));
    core_->state().setStatusText(QStringLiteral("客户端已连接"));

    core_->refreshOnSchedule();

    QCOMPARE(log_.size(), 2);
    QVERIFY2(log_[0].endsWith(QStringLiteral("  客户端已连接↑")), qPrintable(log_[0]));
    QVERIFY2(log_[1].endsWith(u"  "_qs + kReady), qPrintable(log_[1]));
    QVERIFY(!QFile::exists(programFile(webservice::kServerUpdateFile)));
    QVERIFY(!QFile::exists(programFile(webservice::kServerUpdateOtherFile)));
    QCOMPARE(timer("Timer1")->interval(), kSixHours);
}

void TestWebRefresh::refreshCommandClearsTheLogAndStartsTheSocketServer() {
    QVERIFY(writeFile(programFile(QStringLiteral("sconn")), recorder()));
    QVERIFY(QFile::setPermissions(programFile(QStringLiteral("sconn")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    core_->state().appendLog(QStringLiteral("earlier line"));

    core_->refreshAndStartServing();

    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_[0].endsWith(u"  "_qs + kOffline), qPrintable(log_[0]));
    QVERIFY(view_->messages.isEmpty());
    QTRY_COMPARE(fileContent(programFile(QStringLiteral("started"))), QByteArray("started\n"));
}

void TestWebRefresh::nothingToDownload_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("client version already downloaded")
        << QByteArray("c") << QByteArray("[Link]\nclientver=c1.0.0\n") << ownVersions("c1.0.0");
    // The document does announce a client version, but without a code no field is chosen, so
    // nothing is compared or fetched.
    QTest::newRow("fresh installation without a package code")
        << QByteArray() << QByteArray() << ownVersions("c1.0.0");
}

void TestWebRefresh::nothingToDownload() {
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, document);
    QVERIFY(installSettings("ClientPackageCode=" + code + "\n"));
    QVERIFY(ini.isEmpty() || system_->writeIni(ini));
    QVERIFY(service_->serveDocuments("news", document, "link"));
    QVERIFY(service_->serve(kClientPath, "package"));
    QVERIFY(service_->serve(kServerPath, sign("signer")));

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kReady);
    QCOMPARE(service_->requests().size(), 3);
    QVERIFY(!QFile::exists(programFile(webservice::kClientPackageFile)));
    QVERIFY(!QFile::exists(programFile(webservice::kServerUpdateFile)));
}

void TestWebRefresh::failedClientDownloadKeepsClientver() {
    QVERIFY(installSettings("ClientPackageCode=c\n"));
    QVERIFY(system_->writeIni("[Link]\nclientver=c1.0.0\n"));
    QVERIFY(service_->serveDocuments("news", ownVersions("c2.0.0"), "link"));

    core_->refreshWebInfo();

    QCOMPARE(service_->requestsFor(u'/' + kClientPath), 1);
    QVERIFY(!QFile::exists(programFile(webservice::kClientPackageFile)));
    QCOMPARE(clientver(), QStringLiteral("c1.0.0"));
    QVERIFY(view_->messages.isEmpty());
}

void TestWebRefresh::newClientVersionReplacesThePackage() {
    QVERIFY(installSettings("ClientPackageCode=c\n"));
    QVERIFY(system_->writeIni("[Link]\nclientver=c1.0.0\n"));
    QVERIFY(writeFile(programFile(webservice::kClientPackageFile), "the old package, longer"));
    const QByteArray package("MZ the new package\0\r\n", 21);
    QVERIFY(service_->serveDocuments("news", versions("s9.9.9", "c2.0.0"), "link"));
    QVERIFY(service_->serve(kClientPath, package));

    core_->refreshWebInfo();

    QCOMPARE(fileContent(programFile(webservice::kClientPackageFile)), package);
    QCOMPARE(clientver(), QStringLiteral("c2.0.0"));
    // The client download does not keep the server check from running.
    QCOMPARE(service_->requestsFor(u'/' + kServerPath), 1);
}

void TestWebRefresh::unwritablePackageReachesTheErrorBoxAfterStatusLogAndTimer() {
    QVERIFY(installSettings("ClientPackageCode=c\n"));
    // A folder in the package's place: the download cannot be written over it.
    QVERIFY(writeFile(programFile(webservice::kClientPackageFile + u"/inside"_qs), "x"));
    QVERIFY(service_->serveDocuments("news", ownVersions("c2.0.0"), "link"));
    QVERIFY(service_->serve(kClientPath, "package"));
    QStringList seenWhileAsked;
    view_->whileAsked = [&] {
        seenWhileAsked = {core_->state().statusText(), log_.value(1),
                          QString::number(timer("Timer1")->interval()),
                          timer("Timer1")->isActive() ? "active" : "stopped"};
    };

    core_->refreshOnSchedule();

    QCOMPARE(view_->messages.size(), 1);
    QCOMPARE(view_->messages[0].icon, console::MessageIcon::Critical);
    QVERIFY2(view_->messages[0].text.contains(programFile(webservice::kClientPackageFile)),
             qPrintable(view_->messages[0].text));
    QCOMPARE(seenWhileAsked.size(), 4);
    QCOMPARE(seenWhileAsked[0], kReady);
    QVERIFY(seenWhileAsked[1].endsWith(u"  "_qs + kReady));
    QCOMPARE(seenWhileAsked[2], QString::number(kSixHours));
    QCOMPARE(seenWhileAsked[3], QStringLiteral("active"));
    QCOMPARE(clientver(), QString());
    QVERIFY(QFileInfo(programFile(webservice::kClientPackageFile)).isDir());
}

void TestWebRefresh::failedServerDownloadLeavesNoFile() {
    QVERIFY(trustPublisher());
    QVERIFY(service_->serveDocuments("news", versions("s1.0.0"), "link"));

    core_->refreshWebInfo();

    QCOMPARE(service_->requestsFor(u'/' + kServerPath), 1);
    QVERIFY(!QFile::exists(programFile(webservice::kServerUpdateFile)));
    QCOMPARE(view_->endRequests, 0);
}

void TestWebRefresh::downloadBeyondTheSizeLimitLeavesNoFile_data() {
    QTest::addColumn<int>("manner");
    QTest::addColumn<qint64>("size");
    QTest::newRow("announced larger than the limit")
        << int(HostileVendor::Manner::Whole) << (qint64(2) << 20);
    QTest::newRow("without end and without a length")
        << int(HostileVendor::Manner::Endless) << (qint64(256) << 20);
}

void TestWebRefresh::downloadBeyondTheSizeLimitLeavesNoFile() {
    QFETCH(int, manner);
    QFETCH(qint64, size);
    const auto kind = HostileVendor::Manner(manner);
    HostileVendor vendor(kind, kind == HostileVendor::Manner::Whole ? QByteArray(size, 'p') : "",
                         size);
    QVERIFY(vendor.isValid());
    serveDocuments(vendor);
    QVERIFY(installSettings("ClientPackageCode=c\nVendorDownloadMaxSize=1\n"));
    core_->state().setWebBase(vendor.baseUrl());

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kReady);
    QCOMPARE(vendor.requests(), 1);
    QVERIFY(!QFile::exists(programFile(webservice::kClientPackageFile)));
    QCOMPARE(clientver(), QString());
    QVERIFY(view_->messages.isEmpty());
    QCOMPARE(
        QDir(system_->programFolder()).entryList(QDir::Files | QDir::Hidden).filter(u".tmp"_qs),
        QStringList());
    qInfo("peak memory of the test process: %s", test_support::peakMemory().constData());
}

void TestWebRefresh::tricklingDownloadFailsWithinItsTransferLimit() {
    HostileVendor trickling(HostileVendor::Manner::Trickle, QByteArray(40, 'p'));
    QVERIFY(trickling.isValid());
    serveDocuments(trickling);
    // A whole transfer of 1 s plus 40 bytes at 1 KiB/s, far less than the 8 s it trickles.
    QVERIFY(
        installSettings("ClientPackageCode=c\nVendorTransferTimeout=1\nVendorDownloadMinRate=1\n"));
    core_->state().setWebBase(trickling.baseUrl());

    core_->refreshWebInfo();

    QCOMPARE(core_->state().statusText(), kReady);
    QCOMPARE(trickling.requests(), 1);
    QVERIFY(!QFile::exists(programFile(webservice::kClientPackageFile)));
    QCOMPARE(clientver(), QString());
}

void TestWebRefresh::refusedServerUpdate_data() {
    QTest::addColumn<SignedFile>("file");
    QTest::addColumn<bool>("publisherTrusted");
    const auto signedBy = [this](const QString& signer) {
        return SignedFile([this, signer](const TestCertificates&) { return sign(signer); });
    };
    QTest::newRow("unsigned") << SignedFile([this](const TestCertificates&) { return recorder(); })
                              << true;
    QTest::newRow("signed by another key") << signedBy("stranger signer") << true;
    QTest::newRow("certificate without code-signing usage") << signedBy("server signer") << true;
    QTest::newRow("expired certificate") << signedBy("expired signer") << true;
    QTest::newRow("a byte changed after signing") << SignedFile([this](const TestCertificates&) {
        QByteArray file = sign("signer");
        file[12] = 'X';
        return file;
    }) << true;
    QTest::newRow("signature cut off") << SignedFile([this](const TestCertificates&) {
        const QByteArray file = sign("signer");
        return file.left(file.size() - 40) + file.right(16);
    }) << true;
    QTest::newRow("no publisher certificate configured") << signedBy("signer") << false;
}

void TestWebRefresh::refusedServerUpdate() {
    QFETCH(SignedFile, file);
    QFETCH(bool, publisherTrusted);
    QVERIFY(publisherTrusted ? trustPublisher() : installSettings("ClientPackageCode=c\n"));
    QVERIFY(service_->serveDocuments("news", versions("s9.9.9"), "link"));
    QVERIFY(service_->serve(kServerPath, file(*certificates_)));
    view_->trayIconVisible = true;

    core_->refreshWebInfo();

    QCOMPARE(service_->requestsFor(u'/' + kServerPath), 1);
    QVERIFY(!QFile::exists(programFile(webservice::kServerUpdateFile)));
    QCOMPARE(view_->endRequests, 0);
    QVERIFY(view_->trayIconVisible);
    QVERIFY(view_->messages.isEmpty());
    QCOMPARE(core_->state().statusText(), kReady);
    QVERIFY(!QFile::exists(programFile(QStringLiteral("started"))));
}

void TestWebRefresh::verifiedServerUpdateStartsAndEndsTheProgram() {
    QVERIFY(trustPublisher());
    const QByteArray update = sign("signer");
    QVERIFY(service_->serveDocuments("news", versions("s9.9.9"), "link"));
    QVERIFY(service_->serve(kServerPath, update));
    view_->trayIconVisible = true;

    core_->refreshWebInfo();

    QCOMPARE(fileContent(programFile(webservice::kServerUpdateFile)), update);
    QVERIFY(!view_->trayIconVisible);
    QCOMPARE(view_->endRequests, 1);
    QTRY_COMPARE(fileContent(programFile(QStringLiteral("started"))), QByteArray("started\n"));

    // While the update file exists, no other server download starts.
    core_->refreshWebInfo();
    QCOMPARE(service_->requestsFor(u'/' + kServerPath), 1);
}

void TestWebRefresh::updateSwappedAfterItsVerificationNeverRuns() {
    QVERIFY(trustPublisher());
    const QByteArray update = sign("signer");
    QVERIFY(service_->serveDocuments("news", versions("s9.9.9"), "link"));
    QVERIFY(service_->serve(kServerPath, update));
    // Another program that can write the program folder puts its own file in the update's place
    // once the update has been verified, just before it starts.
    const QString impostor = programFile(QStringLiteral("impostor"));
    QVERIFY(writeFile(impostor, recorder("impostor")));
    QVERIFY(
        QFile::setPermissions(impostor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    view_->whenTrayIconSet = [&](bool visible) {
        if (!visible)
            QVERIFY(::rename(QFile::encodeName(impostor).constData(),
                             QFile::encodeName(programFile(webservice::kServerUpdateFile))
                                 .constData()) == 0);
    };

    core_->refreshWebInfo();

    QCOMPARE(view_->endRequests, 1);
    QTRY_VERIFY(QFile::exists(programFile(QStringLiteral("started"))));
    QCOMPARE(fileContent(programFile(QStringLiteral("started"))), QByteArray("started\n"));
}

// Gives the tests an event loop without a GUI, which the timers, sockets and waits need.
QTEST_GUILESS_MAIN(TestWebRefresh)
#include "tst_web_refresh.moc"
