// TLS from end to end on a new installation: its unattended setup makes the server's own
// certificate (owner-only files, the fingerprint on standard error), and halvex-cli fetches the
// seed data over TLS through sconn, trusting that certificate, as it does in clear; a server name
// that the certificate does not carry is refused.
#include "child_processes.h"
#include "installation.h"
#include "remote/own_certificate.h"
#include "serving_installation.h"

#include <QTest>
#include <sys/stat.h>

namespace {

// The permission bits of path.
int modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777)
                                                                     : -1;
}

} // namespace

class TestTlsEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { installation_.reset(); }

    void setupMadeTheServersCertificate();
    void cliFetchesTheSeedDataOverTls_data();
    void cliFetchesTheSeedDataOverTls();
    void cliRefusesAServerNameTheCertificateLacks();

private:
    // halvex-cli with these arguments after --port; its exit code and output.
    test_support::Finished cli(const QStringList& arguments) const;

    std::unique_ptr<Installation> installation_;
    QString setupLog_;
};

void TestTlsEndToEnd::initTestCase() {
    installation_ = std::make_unique<Installation>();
    QVERIFY(installation_->prepare({}));
    QFile install(os::SystemRoot::installSettingsFile());
    QVERIFY(install.open(QIODevice::Append) && install.write("SocketTls=on\n") > 0);
    install.close();
    QVERIFY(installation_->addShippedFiles());
    QVERIFY(installation_->addProgram(QStringLiteral("vevuvevod")));
    QProcess* setup = installation_->start(QStringLiteral("vevuvevod"), {u"--setup"_qs});
    QVERIFY(setup->waitForFinished(180000));
    setupLog_ = installation_->logText(QStringLiteral("vevuvevod"));
    QVERIFY2(setup->exitStatus() == QProcess::NormalExit && setup->exitCode() == 0,
             qPrintable(setupLog_));
    installation_->start(QStringLiteral("vevuvevod"));
    QVERIFY(waitUntilServing(*installation_));
}

test_support::Finished TestTlsEndToEnd::cli(const QStringList& arguments) const {
    return test_support::runToEnd(
        QStringLiteral(CLI_PROGRAM),
        QStringList{u"--port"_qs, QString::number(installation_->port())} + arguments);
}

void TestTlsEndToEnd::setupMadeTheServersCertificate() {
    const QString certificate = os::SystemRoot::tlsCertificateFile();
    QCOMPARE(modeOf(certificate), 0600);
    QCOMPARE(modeOf(os::SystemRoot::tlsKeyFile()), 0600);
    QCOMPARE(modeOf(QFileInfo(certificate).path()), 0700);
    // The fingerprint told is the file's, as openssl computes it.
    const test_support::Finished openssl = test_support::runToEnd(
        QStringLiteral("openssl"),
        {u"x509"_qs, u"-in"_qs, certificate, u"-noout"_qs, u"-fingerprint"_qs, u"-sha256"_qs});
    QCOMPARE(openssl.exitCode, 0);
    const QString fingerprint = QString::fromLatin1(openssl.out).section(u'=', 1).trimmed();
    QVERIFY(!fingerprint.isEmpty());
    QVERIFY2(setupLog_.contains(u"已生成本机的 TLS 证书 "_qs + certificate) &&
                 setupLog_.contains(u"SHA-256 指纹 "_qs + fingerprint),
             qPrintable(setupLog_));
}

void TestTlsEndToEnd::cliFetchesTheSeedDataOverTls_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("by name") << "localhost";
    QTest::newRow("by address") << "127.0.0.1";
}

void TestTlsEndToEnd::cliFetchesTheSeedDataOverTls() {
    QFETCH(QString, host);
    const QStringList fetch{u"fetch"_qs, u"dspLimitBill"_qs};
    const test_support::Finished clear = cli(QStringList{u"--host"_qs, host} + fetch);
    QCOMPARE(clear.exitCode, 0);
    const test_support::Finished tls = cli(
        QStringList{u"--host"_qs, host, u"--ca"_qs, os::SystemRoot::tlsCertificateFile()} + fetch);
    QVERIFY2(tls.exitCode == 0, tls.err.constData());
    QVERIFY(QString::fromUtf8(tls.out).contains(u"人员档案"_qs));
    QCOMPARE(tls.out, clear.out);
}

void TestTlsEndToEnd::cliRefusesAServerNameTheCertificateLacks() {
    const test_support::Finished refused =
        cli({u"--host"_qs, u"127.0.0.2"_qs, u"--ca"_qs, os::SystemRoot::tlsCertificateFile(),
             u"providers"_qs});
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(refused.err, QByteArray("halvex-cli: TLS handshake failed: certificate verify failed "
                                     "(IP address mismatch)\n"));
    QVERIFY(refused.out.isEmpty());
}

QTEST_MAIN(TestTlsEndToEnd)
#include "tst_tls_end_to_end.moc"
