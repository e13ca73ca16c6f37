// A server update from end to end with the real programs: vendor-service announces a new server
// version whose file sign-update signed; the running server downloads it, verifies it and starts
// it, and after the hand-over the regular executable holds the new bytes and serves clients.
#include "file_helpers.h"
#include "installation.h"
#include "test_certificates.h"
#include "vendor_service_process.h"
#include "webservice/vendor_addresses.h"

#include <QTcpSocket>
#include <QTest>

using test_support::CertificateOptions;
using test_support::TestCertificates;
using test_support::VendorServiceProcess;

namespace {

const QString kServingState = QStringLiteral("[Link]\ninitstat=init is ok\n");
const QString kServerPath = QStringLiteral("quillanperson/download/s/server.exe");

// Signs the file unsigned into signedFile with the real sign-update, as the vendor does.
[[nodiscard]] bool signWithTool(const TestCertificates& certificates, const QString& unsignedFile,
                                const QString& signedFile) {
    QProcess tool;
    tool.start(QStringLiteral(SIGN_UPDATE),
               {"sign", "--key", certificates.key("signer"), "--cert",
                certificates.certificate("signer"), unsignedFile, signedFile});
    if (tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
        tool.exitCode() == 0)
        return true;
    return test_support::fail(u"sign-update failed: "_qs +
                              QString::fromUtf8(tool.readAllStandardError()));
}

// Whether something accepts connections on the loopback port.
bool listening(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(1000);
}

} // namespace

class TestUpdateEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void signedUpdateReplacesTheRunningServer();
};

void TestUpdateEndToEnd::signedUpdateReplacesTheRunningServer() {
    QTemporaryDir vendorFolder;
    QVERIFY(vendorFolder.isValid());
    TestCertificates certificates(vendorFolder.path());
    CertificateOptions authority;
    authority.authority = true;
    QVERIFY(certificates.make("publisher", {}, authority));
    QVERIFY(certificates.make("signer", "publisher"));

    VendorServiceProcess service(QStringLiteral(VENDOR_SERVICE));
    QVERIFY(service.isValid());
    QVERIFY(QDir().mkpath(QFileInfo(service.file(kServerPath)).path()));
    QVERIFY(signWithTool(certificates, QStringLiteral(VEVUVEVOD_EXE), service.file(kServerPath)));
    const QByteArray update = test_support::fileContent(service.file(kServerPath));
    QVERIFY(service.serveDocuments("news", "s9.9.9", "link"));

    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8(), service.baseUrl().toUtf8()));
    QFile install(os::SystemRoot::installSettingsFile());
    QVERIFY(install.open(QIODevice::Append));
    QVERIFY(install.write("UpdatePublisherCert=" + certificates.certificate("publisher").toUtf8() +
                          "\n") > 0);
    install.close();
    QVERIFY(makeServingState());
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));
    const QString regular = installation.file(QStringLiteral("vevuvevod"));

    QProcess* oldServer = installation.start(QStringLiteral("vevuvevod"));
    QVERIFY(oldServer->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(service.requestsFor(u'/' + kServerPath) > 0, 60000);
    // From now on the service announces the version that the update brings.
    QVERIFY(service.serve(QStringLiteral("quillanperson/versc.php"),
                          webservice::ownServerVersion().toLatin1()));

    QVERIFY(oldServer->waitForFinished(60000));
    QTRY_COMPARE_WITH_TIMEOUT(installation.bytes(QStringLiteral("vevuvevod")), update, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(regular).isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(installation.file(webservice::kServerUpdateFile)),
                             60000);
    QTRY_VERIFY_WITH_TIMEOUT(listening(installation.port()), 60000);
    const auto client = installation.connectClient();
    QVERIFY(client);
    client->callText(QStringLiteral("GetClientLoginLog"), {"PC1", "10.0.0.5", "admin"});
    QTRY_VERIFY_WITH_TIMEOUT(
        installation.logged("vevuvevod", QStringLiteral("  登陆:PC1  10\\.0\\.0\\.5  admin")),
        20000);
}

QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "tst_update_end_to_end.moc"
