#include "remote/own_certificate.h"

#include "os/atomic_file.h"
#include "os/error.h"
#include "os/openssl_handles.h"
#include "os/system_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <functional>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

namespace remote {

namespace {

constexpr long kTenYears = 10L * 365 * 24 * 60 * 60;

using os::openssl::Bio;
using os::openssl::Certificate;
using os::openssl::Extension;
using os::openssl::Key;

[[noreturn]] void failed(const QString& what) {
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    throw os::Error(QStringLiteral("%1: %2").arg(what, QString::fromLatin1(reason)));
}

void addExtension(X509* certificate, int nid, const QByteArray& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
        failed(QStringLiteral("Cannot make the TLS certificate"));
}

// This machine's names: its host name (when it has one) and loopback.
QStringList machineNames() {
    QStringList names;
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty() && host != u"localhost")
        names << host;
    return names << QStringLiteral("localhost");
}

Certificate selfSigned(EVP_PKEY* key, const QStringList& names) {
    Certificate certificate(X509_new());
    if (!certificate)
        failed(QStringLiteral("Cannot make the TLS certificate"));
    X509* x = certificate.get();
    const QByteArray commonName = names.first().toUtf8();
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        failed(QStringLiteral("Cannot make the TLS certificate"));
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool described =
        X509_set_version(x, X509_VERSION_3) == 1 && number &&
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x)) &&
        X509_gmtime_adj(X509_getm_notBefore(x), -60 * 60) &&
        X509_gmtime_adj(X509_getm_notAfter(x), kTenYears) &&
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.data()), -1,
                                   -1, 0) == 1 &&
        X509_set_issuer_name(x, X509_get_subject_name(x)) == 1 && X509_set_pubkey(x, key) == 1;
    BN_free(number);
    if (!described)
        failed(QStringLiteral("Cannot make the TLS certificate"));
    QStringList altNames;
    for (const QString& name : names)
        altNames << u"DNS:"_qs + name;
    altNames << QStringLiteral("IP:127.0.0.1") << QStringLiteral("IP:::1");
    addExtension(x, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, NID_key_usage, "critical,digitalSignature");
    addExtension(x, NID_ext_key_usage, "serverAuth");
    addExtension(x, NID_subject_key_identifier, "hash");
    addExtension(x, NID_subject_alt_name, altNames.join(u',').toUtf8());
    if (X509_sign(x, key, EVP_sha256()) <= 0)
        failed(QStringLiteral("Cannot sign the TLS certificate"));
    return certificate;
}

QByteArray pem(const std::function<int(BIO*)>& write) {
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        failed(QStringLiteral("Cannot write the TLS certificate"));
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

QString fingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        failed(QStringLiteral("Cannot take the certificate's fingerprint"));
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex(':').toUpper();
}

} // namespace

std::optional<OwnCertificate> makeOwnCertificateIfMissing() {
    const QString certificatePath = os::SystemRoot::tlsCertificateFile();
    if (QFileInfo::exists(certificatePath))
        return std::nullopt;
    const QString folder = QFileInfo(certificatePath).path();
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw os::Error(QStringLiteral("Cannot make the folder %1").arg(folder));
    const Key key(EVP_EC_gen("P-256"));
    if (!key)
        failed(QStringLiteral("Cannot make a TLS key"));
    OwnCertificate made{certificatePath, machineNames(), {}};
    const Certificate certificate = selfSigned(key.get(), made.names);
    // The key first: a certificate on disk means both are there.
    os::writeFileAtomically(os::SystemRoot::tlsKeyFile(), pem([&](BIO* bio) {
                                return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0,
                                                                nullptr, nullptr);
                            }),
                            os::FileAccess::OwnerOnly);
    os::writeFileAtomically(
        certificatePath, pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); }),
        os::FileAccess::OwnerOnly);
    made.names << QStringLiteral("127.0.0.1") << QStringLiteral("::1");
    made.fingerprint = fingerprintOf(certificate.get());
    return made;
}

QString certificateFingerprint(const QString& path) {
    const Bio bio(BIO_new_file(QFile::encodeName(path).constData(), "r"));
    const Certificate certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                      : nullptr);
    if (!certificate)
        failed(QStringLiteral("Cannot read the certificate %1").arg(path));
    return fingerprintOf(certificate.get());
}

} // namespace remote
