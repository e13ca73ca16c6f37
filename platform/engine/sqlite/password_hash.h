// Salted password hashes of the engine's logins (PBKDF2-HMAC-SHA256), and the process-wide memory
// of logins verified once, so that later connections skip the deliberately slow hashing. Any
// thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace engine {

struct PasswordHash {
    static constexpr int kIterations = 600000;

    QString algorithm; // "pbkdf2-sha256"
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;

    // A new hash of password with a fresh random salt. Throws os::Error.
    static PasswordHash make(const QString& password);
};

// Whether password is the one hashed in stored. A login whose password was verified before in
// this process is recognised without hashing again; a wrong password is always hashed in full.
bool verifyPassword(const QString& login, const QString& password, const PasswordHash& stored);

} // namespace engine
