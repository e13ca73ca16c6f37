// Keys and certificates made for a test with OpenSSL and written as PEM files into a folder: a
// publisher and the signers below it, as a vendor would have them. Test thread.
#pragma once

#include <QString>

namespace test_support {

struct CertificateOptions {
    // A certificate authority (it signs certificates) rather than a signer.
    bool authority = false;
    // The extended key usage names code signing; otherwise it names server authentication only.
    bool codeSigning = true;
    // Its validity ended yesterday.
    bool expired = false;
    // For TLS: the extended key usage names server and client authentication, and the
    // certificate carries these subject alternative names ("DNS:localhost,IP:127.0.0.1").
    bool tls = false;
    QString altNames;
};

class TestCertificates {
public:
    // Files go into folder, which must exist.
    explicit TestCertificates(QString folder);

    // Makes a new key (name.key) and its certificate (name.pem) with the common name name, issued
    // by the certificate and key of issuer, or self-signed when issuer is empty. False, the test
    // failed with OpenSSL's reason, when that cannot be done.
    [[nodiscard]] bool make(const QString& name, const QString& issuer = {},
                            const CertificateOptions& options = {});
    // The signers that the update tests try: "publisher" (an authority) with its "signer", a
    // "server signer" not for code signing and an "expired signer"; "stranger" (another
    // authority) with its "stranger signer". False, the test failed, when one cannot be made.
    [[nodiscard]] bool makeSigners();
    // For TLS: "ca" (an authority) with its "localhost" (DNS:localhost, IP:127.0.0.1, IP:::1),
    // "elsewhere" (DNS:elsewhere.example), "client" and "expired client"; "stranger ca" with its
    // "stranger client". False, the test failed, when one cannot be made.
    [[nodiscard]] bool makeTlsPeers();

    QString key(const QString& name) const { return folder_ + u'/' + name + u".key"_qs; }
    QString certificate(const QString& name) const { return folder_ + u'/' + name + u".pem"_qs; }

private:
    QString folder_;
};

} // namespace test_support
