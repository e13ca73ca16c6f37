// Protects secrets that are stored in files: AES-256-GCM under a key of this machine, made on first
// use (mode 0600). Protected values carry a marker so that clear values from older files are told
// apart. Any thread.
#pragma once

#include <QString>

namespace os {

class DataProtection {
public:
    // The machine key at SystemRoot::machineKeyFile().
    DataProtection();
    explicit DataProtection(QString keyFile);

    // The protected form of a clear text; creates the machine key when there is none yet.
    QString protect(const QString& clear) const;
    // The clear text of a protected value; a value without the marker is returned unchanged.
    // Throws os::Error when the value is damaged or was protected on another machine.
    QString unprotect(const QString& value) const;

    const QString& keyFile() const { return keyFile_; }

    static bool isProtected(const QString& value);

private:
    QString keyFile_;
};

} // namespace os
