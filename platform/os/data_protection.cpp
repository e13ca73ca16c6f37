/*
 * Encrypts and decrypts text under a key kept in a file. protect makes the key file if there is
 * none, reads the key from it, seals the UTF-8 text and returns the marker followed by Base64;
 * unprotect goes the same way back but does not make a key. The key is in memory just for the
 * length of a call. An object holds nothing but the key file's path, so objects with the same path
 * can read each other's values.
 */
#include "os/data_protection.h"

#include "os/error.h"
#include "os/posix_file.h"
#include "os/system_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace os {

namespace {

constexpr int kKeySize = 32;
// seal and open set no nonce length on the context, so this has to stay GCM's default of 12 bytes.
// The sizes also fix where a stored value is split; changing them makes existing values
// unreadable.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Changing the marker would make values already stored pass as clear text.
const QString kMarker = QStringLiteral("enc:v1:");
// Binds every protected value to this use, so that ciphertext made for another purpose under the
// same key is refused.
const QByteArray kPurpose = QByteArrayLiteral("vevuvevod stored secret v1");

// Serves bad Base64, a short value and a failed tag check alike. GCM cannot tell a changed value
// from a wrong key, so the message names both causes.
Error damaged() {
    return Error(QStringLiteral("The protected value cannot be restored: it is damaged or was "
                                "protected on another machine"));
}

Error cipherFailed() {
    return Error(QStringLiteral("The value cannot be protected: the cipher failed"));
}

// The machine key in memory, wiped when no longer needed.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    // OPENSSL_cleanse is not optimised away, as a memset just before the end of a lifetime may be.
    // It also runs when an exception leaves the scope.
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw cipherFailed();
    return context;
}

const unsigned char* bytesOf(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// data() detaches the array, so the cipher writes into a buffer that no other QByteArray shares.
unsigned char* bytesOf(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

// Makes the key under a temporary name and links it into place: link never replaces a key that
// another thread or process made meanwhile, and the winner's key is then the one everybody reads.
void createKey(const QString& keyFile) {
    const QString folder = QFileInfo(keyFile).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Cannot create the folder %1").arg(folder));
    Key key;
    if (RAND_bytes(key.bytes.data(), kKeySize) != 1)
        throw Error(QStringLiteral("Cannot make the machine key: no random numbers"));
    posix::TempFile temp(keyFile, 0600);
    temp.setMode(0600);
    // fromRawData wraps the key's bytes without copying them into an array that would not be
    // wiped.
    temp.write(QByteArray::fromRawData(reinterpret_cast<const char*>(key.bytes.data()), kKeySize));
    // Flushed before the link, so that the final name does not appear for a key whose bytes a
    // crash could still lose.
    temp.sync();
    if (posix::linkNew(temp.path(), keyFile))
        posix::syncFolder(folder);
}

void readKey(const QString& keyFile, Key& key) {
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(
            QStringLiteral("Cannot read the machine key %1: %2").arg(keyFile, file.errorString()));
    }
    // One byte more than a key, to tell a longer file from a good one.
    const qint64 size = file.read(reinterpret_cast<char*>(key.bytes.data()), kKeySize);
    char extra = 0;
    if (size != kKeySize || file.read(&extra, 1) != 0) {
        throw Error(QStringLiteral("The machine key %1 is damaged: it must hold exactly %2 bytes")
                        .arg(keyFile, QString::number(kKeySize)));
    }
}

// Returns nonce, ciphertext and tag in one array. The ciphertext is as long as the text: "abc"
// gives 12 + 3 + 16 = 31 bytes.
QByteArray seal(const Key& key, const QByteArray& clear) {
    QByteArray nonce(kNonceSize, '\0');
    // Each value needs a fresh nonce: repeating one under the same key breaks GCM's protection.
    // Equal texts therefore give different results.
    if (RAND_bytes(bytesOf(nonce), kNonceSize) != 1)
        throw cipherFailed();
    QByteArray sealed(clear.size(), '\0');
    QByteArray tag(kTagSize, '\0');
    int length = 0;
    int finalLength = 0;
    const CipherContext context = newContext();
    EVP_CIPHER_CTX* ctx = context.get();
    // The order matters: key and nonce, then the purpose, then the text, and the tag after the
    // final step. The null output makes the purpose associated data, which the tag covers but the
    // result does not contain.
    if (EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), bytesOf(nonce)) !=
            1 ||
        EVP_EncryptUpdate(ctx, nullptr, &length, bytesOf(kPurpose), int(kPurpose.size())) != 1 ||
        EVP_EncryptUpdate(ctx, bytesOf(sealed), &length, bytesOf(clear), int(clear.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, bytesOf(sealed) + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, bytesOf(tag)) != 1) {
        throw cipherFailed();
    }
    return nonce + sealed + tag;
}

QByteArray open(const Key& key, const QByteArray& blob) {
    // Exactly 28 bytes is valid: it is the sealed form of an empty text.
    if (blob.size() < kNonceSize + kTagSize)
        throw damaged();
    const QByteArray nonce = blob.left(kNonceSize);
    const QByteArray sealed = blob.mid(kNonceSize, blob.size() - kNonceSize - kTagSize);
    QByteArray tag = blob.right(kTagSize);
    QByteArray clear(sealed.size(), '\0');
    int length = 0;
    int finalLength = 0;
    const CipherContext context = newContext();
    EVP_CIPHER_CTX* ctx = context.get();
    // The final step compares the tag, so the tag must be set before it. Until it succeeds the
    // bytes in clear are unverified and must not be returned.
    if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), bytesOf(nonce)) !=
            1 ||
        EVP_DecryptUpdate(ctx, nullptr, &length, bytesOf(kPurpose), int(kPurpose.size())) != 1 ||
        EVP_DecryptUpdate(ctx, bytesOf(clear), &length, bytesOf(sealed), int(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, bytesOf(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx, bytesOf(clear) + length, &finalLength) != 1) {
        throw damaged();
    }
    return clear;
}

} // namespace

DataProtection::DataProtection()
    : DataProtection(SystemRoot::machineKeyFile()) {}

DataProtection::DataProtection(QString keyFile)
    : keyFile_(std::move(keyFile)) {}

QString DataProtection::protect(const QString& clear) const {
    // Just a shortcut: when two callers both find no key, the link in createKey decides between
    // them.
    if (!QFileInfo::exists(keyFile_))
        createKey(keyFile_);
    Key key;
    // Reads the key back from the file even after createKey, because another process's key may
    // have won.
    readKey(keyFile_, key);
    return kMarker + QString::fromLatin1(seal(key, clear.toUtf8()).toBase64());
}

QString DataProtection::unprotect(const QString& value) const {
    if (!isProtected(value))
        return value;
    // Strict decoding: by default Qt skips invalid characters instead of reporting them.
    const auto decoded = QByteArray::fromBase64Encoding(
        value.mid(kMarker.size()).toUtf8(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw damaged();
    // A new key could not open a value sealed under the lost one, so none is made here.
    if (!QFileInfo::exists(keyFile_)) {
        throw Error(QStringLiteral("The protected value cannot be restored: the machine key %1 "
                                   "is missing")
                        .arg(keyFile_));
    }
    Key key;
    readKey(keyFile_, key);
    return QString::fromUtf8(open(key, *decoded));
}

// Looks at the prefix alone; a damaged value still counts as protected and fails in unprotect.
bool DataProtection::isProtected(const QString& value) {
    return value.startsWith(kMarker);
}

} // namespace os
