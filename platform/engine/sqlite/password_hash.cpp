#include "engine/sqlite/password_hash.h"

#include "os/error.h"
#include "os/thread_annotations.h"

#include <QHash>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace engine {
namespace {

const QString kAlgorithm = QStringLiteral("pbkdf2-sha256");

QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), size) != 1)
        throw os::Error(QStringLiteral("No random bytes are available."));
    return bytes;
}

QByteArray pbkdf2(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray secret = password.toUtf8();
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), 32,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw os::Error(QStringLiteral("A password cannot be hashed."));
    return out;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), a.size()) == 0;
}

// Logins verified in this process. A password is remembered only as a keyed digest under a key
// that lives in this process's memory alone.
class VerifiedLogins {
public:
    static VerifiedLogins& instance() {
        static VerifiedLogins logins;
        return logins;
    }

    bool contains(const QString& key, const QString& password) const EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        const auto found = digests_.constFind(key);
        return found != digests_.cend() && sameBytes(*found, digest(password));
    }

    void add(const QString& key, const QString& password) EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        digests_.insert(key, digest(password));
    }

private:
    VerifiedLogins()
        : key_(randomBytes(32)) {}

    QByteArray digest(const QString& password) const {
        const QByteArray secret = password.toUtf8();
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        HMAC(EVP_sha256(), key_.constData(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(secret.constData()),
             static_cast<size_t>(secret.size()), out, &size);
        return QByteArray(reinterpret_cast<const char*>(out), size);
    }

    const QByteArray key_;
    mutable os::Mutex mutex_;
    QHash<QString, QByteArray> digests_ GUARDED_BY(mutex_);
};

} // namespace

PasswordHash PasswordHash::make(const QString& password) {
    PasswordHash h;
    h.algorithm = kAlgorithm;
    h.iterations = kIterations;
    h.salt = randomBytes(16);
    h.hash = pbkdf2(password, h.salt, h.iterations);
    return h;
}

bool verifyPassword(const QString& login, const QString& password, const PasswordHash& stored) {
    if (stored.algorithm != kAlgorithm || stored.iterations <= 0)
        return false;
    // The stored hash is part of the key: a changed password is verified afresh.
    const QString key = login.toLower() + u'\n' + QString::fromLatin1(stored.hash.toHex());
    VerifiedLogins& verified = VerifiedLogins::instance();
    if (verified.contains(key, password))
        return true;
    if (!sameBytes(pbkdf2(password, stored.salt, stored.iterations), stored.hash))
        return false;
    verified.add(key, password);
    return true;
}

} // namespace engine
