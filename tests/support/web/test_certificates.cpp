#include "test_certificates.h"

#include "os/openssl_handles.h"
#include "test_support.h"

#include <QFile>
#include <functional>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_support {

namespace {

// In seconds, the unit that X509_gmtime_adj() takes for its offset from now.
constexpr long kDay = 24 * 60 * 60;

using os::openssl::Bio;
using os::openssl::Certificate;
using os::openssl::Extension;
using os::openssl::Key;

// Reports the oldest error in OpenSSL's queue, then empties the queue so that a later failure is
// not explained by a left-over entry. Returns what fail() returns, for use in a return statement.
bool failWithOpenSsl(const QString& what) {
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    return fail(what + u": "_qs + QString::fromUtf8(reason));
}

Bio fileBio(const QString& path, const char* mode) {
    return Bio(BIO_new_file(QFile::encodeName(path).constData(), mode));
}

// Null both when the file cannot be opened and when it holds no readable key; make() treats the
// two alike.
Key readKey(const QString& path) {
    const Bio bio = fileBio(path, "r");
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Certificate readCertificate(const QString& path) {
    const Bio bio = fileBio(path, "r");
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The context tells OpenSSL which certificates a value such as "hash" or "keyid:always" is
// computed from. X509_add_ext() stores a copy, so the extension made here is freed on return; -1
// appends it at the end.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool addExtensions(X509* certificate, X509* issuer, const CertificateOptions& options) {
    const char* usage = options.authority ? "critical,keyCertSign,cRLSign,digitalSignature"
                                          : "critical,digitalSignature";
    return addExtension(certificate, issuer, NID_basic_constraints,
                        options.authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
           addExtension(certificate, issuer, NID_key_usage, usage) &&
           addExtension(certificate, issuer, NID_ext_key_usage,
                        options.tls           ? "serverAuth,clientAuth"
                        : options.codeSigning ? "codeSigning"
                                              : "serverAuth") &&
           (options.altNames.isEmpty() || addExtension(certificate, issuer, NID_subject_alt_name,
                                                       options.altNames.toLatin1().constData())) &&
           addExtension(certificate, certificate, NID_subject_key_identifier, "hash") &&
           addExtension(certificate, issuer, NID_authority_key_identifier, "keyid:always");
}

// The certificate's fields, without its signature.
bool describe(X509* certificate, EVP_PKEY* key, const QString& name, X509* issuer,
              const CertificateOptions& options) {
    // Raised before use, so the first certificate gets serial 2 and no two made by one process
    // share a number, even under the same issuer.
    static long serial = 1;
    X509_NAME* subject = X509_get_subject_name(certificate);
    const QByteArray commonName = name.toUtf8();
    // An expired certificate ran from ten days ago until one day ago. Others start a day back,
    // which leaves room for clocks that differ a little, and last 365 days from now.
    const long start = options.expired ? -10 * kDay : -kDay;
    const long end = options.expired ? -kDay : 365 * kDay;
    // The order matters for self-signed certificates, where issuer and certificate are the same
    // object: the subject name must be there before it is copied as the issuer's name. The public
    // key must be set before the extensions, because the key identifier is a hash of it.
    return X509_set_version(certificate, X509_VERSION_3) == 1 &&
           ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial) == 1 &&
           X509_gmtime_adj(X509_getm_notBefore(certificate), start) &&
           X509_gmtime_adj(X509_getm_notAfter(certificate), end) &&
           X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(commonName.data()), -1,
                                      -1, 0) == 1 &&
           X509_set_issuer_name(certificate, X509_get_subject_name(issuer)) == 1 &&
           X509_set_pubkey(certificate, key) == 1 && addExtensions(certificate, issuer, options);
}

bool writePem(const QString& path, const std::function<int(BIO*)>& write) {
    const Bio bio = fileBio(path, "w");
    return bio && write(bio.get()) == 1;
}

} // namespace

TestCertificates::TestCertificates(QString folder)
    : folder_(std::move(folder)) {}

bool TestCertificates::make(const QString& name, const QString& issuer,
                            const CertificateOptions& options) {
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    if (!key || !certificate)
        return failWithOpenSsl(u"Cannot make a key for "_qs + name);
    Key issuerKey = issuer.isEmpty() ? nullptr : readKey(this->key(issuer));
    Certificate issuerCertificate =
        issuer.isEmpty() ? nullptr : readCertificate(this->certificate(issuer));
    if (!issuer.isEmpty() && (!issuerKey || !issuerCertificate))
        return failWithOpenSsl(u"Cannot read the issuer "_qs + issuer);
    // Without an issuer the new certificate acts as its own and is signed with its own key. Both
    // are borrowed pointers; the owners above live until make() returns.
    X509* signedBy = issuerCertificate ? issuerCertificate.get() : certificate.get();
    EVP_PKEY* signingKey = issuerKey ? issuerKey.get() : key.get();
    if (!describe(certificate.get(), key.get(), name, signedBy, options) ||
        X509_sign(certificate.get(), signingKey, EVP_sha256()) <= 0)
        return failWithOpenSsl(u"Cannot make the certificate "_qs + name);
    const bool written = writePem(this->key(name),
                                  [&](BIO* bio) {
                                      return PEM_write_bio_PrivateKey(bio, key.get(), nullptr,
                                                                      nullptr, 0, nullptr, nullptr);
                                  }) &&
                         writePem(this->certificate(name), [&](BIO* bio) {
                             return PEM_write_bio_X509(bio, certificate.get());
                         });
    return written || fail(u"Cannot write the key and certificate of "_qs + name);
}

bool TestCertificates::makeSigners() {
    CertificateOptions authority;
    authority.authority = true;
    CertificateOptions serverOnly;
    serverOnly.codeSigning = false;
    CertificateOptions expired;
    expired.expired = true;
    // Each authority precedes its signers, and && stops at the first one that fails. The
    // authorities keep the default codeSigning, so their extended key usage names it too.
    return make(u"publisher"_qs, {}, authority) && make(u"signer"_qs, u"publisher"_qs) &&
           make(u"stranger"_qs, {}, authority) && make(u"stranger signer"_qs, u"stranger"_qs) &&
           make(u"server signer"_qs, u"publisher"_qs, serverOnly) &&
           make(u"expired signer"_qs, u"publisher"_qs, expired);
}

bool TestCertificates::makeTlsPeers() {
    CertificateOptions authority;
    authority.authority = true;
    authority.tls = true;
    CertificateOptions peer;
    peer.tls = true;
    CertificateOptions localhost = peer;
    localhost.altNames = u"DNS:localhost,IP:127.0.0.1,IP:::1"_qs;
    CertificateOptions elsewhere = peer;
    elsewhere.altNames = u"DNS:elsewhere.example"_qs;
    CertificateOptions expired = peer;
    expired.expired = true;
    return make(u"ca"_qs, {}, authority) && make(u"localhost"_qs, u"ca"_qs, localhost) &&
           make(u"elsewhere"_qs, u"ca"_qs, elsewhere) && make(u"client"_qs, u"ca"_qs, peer) &&
           make(u"expired client"_qs, u"ca"_qs, expired) &&
           make(u"stranger ca"_qs, {}, authority) &&
           make(u"stranger client"_qs, u"stranger ca"_qs, peer);
}

} // namespace test_support
