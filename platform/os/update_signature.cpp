#include "os/update_signature.h"

#include "os/error.h"
#include "os/posix_file.h"

#include <QFile>
#include <QStringList>
#include <QtEndian>
#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace os {

namespace {

const QByteArray kMarker = QByteArrayLiteral("VVSIGN01");
constexpr qsizetype kLengthSize = 8;
// The second 8 is the length of kMarker and must change with it: splitSignedFile finds the length
// field by counting these 16 bytes back from the end.
constexpr qsizetype kTrailerSize = kLengthSize + 8;

// Makes an OpenSSL free function part of the pointer's type, so the deleter itself holds no state.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
// A stack of certificates that OpenSSL made for the caller; the certificates stay OpenSSL's.
struct StackDeleter {
    // sk_X509_pop_free would also free the certificates, which the CMS structure still holds.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using CertificateList = std::unique_ptr<STACK_OF(X509), StackDeleter>;

// OpenSSL's reasons for the last failure, oldest first, with the detail some of them carry (a
// certificate verification error names its cause there). Empties OpenSSL's error queue.
QString openSslReasons() {
    QStringList reasons;
    const char* data = nullptr;
    int flags = 0;
    // ERR_get_error_all removes the oldest entry and returns 0 once the queue is empty, which ends
    // the loop.
    while (const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        QString reason = QString::fromUtf8(ERR_reason_error_string(code));
        // OpenSSL returns null for a code it has no text for, and fromUtf8 makes that an empty
        // string. The code then stands in as hexadecimal: 255 would read "error ff".
        if (reason.isEmpty())
            reason = QStringLiteral("error %1").arg(code, 0, 16);
        // The entry's data is readable text only when ERR_TXT_STRING is set.
        if ((flags & ERR_TXT_STRING) && data && *data)
            reason += QStringLiteral(" (%1)").arg(QString::fromUtf8(data));
        reasons.append(reason);
    }
    return reasons.isEmpty() ? QStringLiteral("unknown reason")
                             : reasons.join(QStringLiteral("; "));
}

// Call it straight after the failed OpenSSL call and on the same thread: the error queue belongs
// to the thread, and further OpenSSL calls may add reasons that have nothing to do with this
// failure.
[[noreturn]] void failWithOpenSsl(const QString& what) {
    throw Error(what + QStringLiteral(": ") + openSslReasons());
}

QByteArray readFile(const QString& path, const QString& what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Cannot read the %1 %2: %3").arg(what, path, file.errorString()));
    return file.readAll();
}

// A memory BIO that reads data in place; data must outlive it.
Bio readingBio(QByteArrayView data) {
    // OpenSSL takes no null pointer, not even for nothing to read.
    Bio bio(BIO_new_mem_buf(data.isNull() ? "" : data.constData(), static_cast<int>(data.size())));
    if (!bio)
        failWithOpenSsl(QStringLiteral("Cannot read data"));
    return bio;
}

Certificate readCertificate(const QString& path, const QString& what) {
    const QByteArray pem = readFile(path, what);
    // The BIO points into pem, so pem is declared first and thus destroyed last.
    const Bio bio = readingBio(pem);
    // Reads the first certificate in the file; further ones, such as the rest of a chain, are
    // ignored.
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate)
        failWithOpenSsl(QStringLiteral("The %1 %2 holds no PEM certificate").arg(what, path));
    return certificate;
}

PrivateKey readPrivateKey(const QString& path) {
    const QByteArray pem = readFile(path, QStringLiteral("private key"));
    const Bio bio = readingBio(pem);
    // Without a passphrase callback, OpenSSL's default one asks on the terminal when the key is
    // encrypted.
    PrivateKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        failWithOpenSsl(QStringLiteral("The file %1 holds no PEM private key").arg(path));
    return key;
}

// Copies the bytes out, as the memory BIO keeps its own buffer and frees it when it goes.
QByteArray bioContent(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// The parts of a signed file: the content and the signature's DER bytes.
struct SignedParts {
    QByteArrayView content;
    QByteArrayView signature;
};

SignedParts splitSignedFile(QByteArrayView signedFile) {
    if (signedFile.size() < kTrailerSize || !signedFile.endsWith(kMarker))
        throw Error(QStringLiteral("The file carries no signature"));
    const qsizetype lengthAt = signedFile.size() - kTrailerSize;
    const quint64 length =
        qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(signedFile.constData() + lengthAt));
    if (length == 0 || length > quint64(lengthAt))
        throw Error(QStringLiteral("The file's signature is cut off or damaged"));
    const qsizetype contentSize = lengthAt - qsizetype(length);
    return {signedFile.first(contentSize), signedFile.sliced(contentSize, qsizetype(length))};
}

// The signature's DER, which must be exactly one CMS structure.
Cms parseSignature(QByteArrayView der) {
    const auto* next = reinterpret_cast<const unsigned char*>(der.constData());
    Cms cms(d2i_CMS_ContentInfo(nullptr, &next, der.size()));
    if (!cms || next != reinterpret_cast<const unsigned char*>(der.constData() + der.size())) {
        ERR_clear_error();
        throw Error(QStringLiteral("The file's signature is cut off or damaged"));
    }
    return cms;
}

// A store that trusts the publisher certificate alone, as the anchor of the chain even when it is
// not self-signed. Any purpose passes the store, since OpenSSL has no code-signing purpose: the
// code-signing usage is checked on its own (checkCodeSigning).
Store trustStore(X509* publisher) {
    Store store(X509_STORE_new());
    // The store takes its own reference to the certificate, so the caller keeps and frees its own.
    // Without the ANY purpose, CMS_verify would test signers for S/MIME signing, which a
    // code-signing certificate need not allow.
    if (!store || X509_STORE_add_cert(store.get(), publisher) != 1 ||
        X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN) != 1 ||
        X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1)
        failWithOpenSsl(QStringLiteral("Cannot set up the trusted publisher certificate"));
    return store;
}

// The signing certificate must allow code signing: its extended key usage names it, and a key
// usage, where there is one, allows digital signatures.
void checkCodeSigning(X509* signer) {
    const uint32_t extensions = X509_get_extension_flags(signer);
    // The flag has to be tested too: for a certificate without the extension
    // X509_get_extended_key_usage returns all bits set, which would look like permission for code
    // signing.
    const bool codeSigning =
        (extensions & EXFLAG_XKUSAGE) && (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN);
    const bool signatures =
        !(extensions & EXFLAG_KUSAGE) || (X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE);
    if (!codeSigning || !signatures)
        throw Error(QStringLiteral("The signing certificate is not meant for code signing"));
}

} // namespace

QByteArray signUpdate(const QByteArray& content, const QString& keyFile,
                      const QString& certificateFile) {
    const Certificate certificate =
        readCertificate(certificateFile, QStringLiteral("certificate file"));
    const PrivateKey key = readPrivateKey(keyFile);
    // Tested before signing, so that a mismatch is reported with both file names.
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        failWithOpenSsl(QStringLiteral("The key %1 does not belong to the certificate %2")
                            .arg(keyFile, certificateFile));
    const Bio data = readingBio(content);
    // CMS_DETACHED leaves the content out of the structure, and CMS_BINARY keeps OpenSSL from
    // translating line ends, which would change the bytes being signed. The signer's certificate
    // is embedded, and verification relies on finding it there.
    const Cms cms(CMS_sign(certificate.get(), key.get(), nullptr, data.get(),
                           CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
    if (!cms)
        failWithOpenSsl(QStringLiteral("Cannot sign"));
    const Bio der(BIO_new(BIO_s_mem()));
    if (!der || i2d_CMS_bio(der.get(), cms.get()) != 1)
        failWithOpenSsl(QStringLiteral("Cannot write the signature"));
    const QByteArray signature = bioContent(der.get());
    // Must be exactly the eight bytes that qToBigEndian writes for a quint64: a 500-byte signature
    // gives six zero bytes, then 01 F4.
    QByteArray length(kLengthSize, '\0');
    qToBigEndian<quint64>(quint64(signature.size()), length.data());
    return content + signature + length + kMarker;
}

namespace {

// The content of a signed file, verified as verifySignedUpdate describes; a view into signedFile.
QByteArrayView verifiedContent(QByteArrayView signedFile, const QString& publisherCertificateFile) {
    if (publisherCertificateFile.isEmpty())
        throw Error(QStringLiteral("No publisher certificate is trusted for server updates"));
    const Certificate publisher =
        readCertificate(publisherCertificateFile, QStringLiteral("publisher certificate"));
    const SignedParts parts = splitSignedFile(signedFile);
    const Cms cms = parseSignature(parts.signature);
    const Store store = trustStore(publisher.get());
    const Bio content = readingBio(parts.content);
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1)
        failWithOpenSsl(QStringLiteral("The signature does not verify"));
    const CertificateList signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) == 0)
        throw Error(QStringLiteral("The signature names no signer"));
    for (int i = 0; i < sk_X509_num(signers.get()); ++i)
        checkCodeSigning(sk_X509_value(signers.get(), i));
    return parts.content;
}

// A file's bytes mapped read-only, for as long as the object lives.
class MappedFile {
public:
    explicit MappedFile(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            throw Error(QStringLiteral("Cannot read the update file: ") + posix::errorText(errno));
        size_ = size_t(info.st_size);
        if (size_ == 0)
            return;
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data_ == MAP_FAILED)
            throw Error(QStringLiteral("Cannot read the update file: ") + posix::errorText(errno));
    }
    ~MappedFile() {
        if (data_ != MAP_FAILED)
            ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    QByteArrayView bytes() const {
        return data_ == MAP_FAILED
                   ? QByteArrayView()
                   : QByteArrayView(static_cast<const char*>(data_), qsizetype(size_));
    }

private:
    void* data_ = MAP_FAILED;
    size_t size_ = 0;
};

} // namespace

QByteArray verifySignedUpdate(const QByteArray& signedFile,
                              const QString& publisherCertificateFile) {
    return verifiedContent(signedFile, publisherCertificateFile).toByteArray();
}

void verifySignedUpdateFile(int fd, const QString& publisherCertificateFile) {
    const MappedFile file(fd);
    verifiedContent(file.bytes(), publisherCertificateFile);
}

} // namespace os
