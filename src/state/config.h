// The configuration file quillan.ini in the program folder, section [Link]: one read or write per
// call, passwords inside ConnStr protected in the file and clear to readers, and the two default
// connection strings. Any thread.
#pragma once

#include "os/data_protection.h"
#include "os/ini_file.h"
#include "os/install_settings.h"

#include <QString>

class Config {
public:
    static inline const QString kSection = QStringLiteral("Link");
    static inline const QString kConnStr = QStringLiteral("ConnStr");
    static inline const QString kInitStat = QStringLiteral("initstat");
    static inline const QString kBackupTime = QStringLiteral("backuptime");
    static inline const QString kClientVer = QStringLiteral("clientver");
    static inline const QString kInstallLog = QStringLiteral("InstallLog");

    // quillan.ini in the running program's folder, with the system's installation settings.
    Config();
    Config(const QString& programFolder, os::InstallSettings install,
           os::DataProtection protection);

    // The key's value, empty when missing. For ConnStr every password item comes back clear; a
    // clear password from an older file is returned as it stands. Throws os::Error only when a
    // protected password in ConnStr cannot be restored.
    QString read(const QString& key) const;
    // ConnStr as read() gives it, for the server, which needs it for every session: kept in
    // memory, and read again only once quillan.ini or the machine key is no longer the file it
    // was read from, unchanged. Throws as read() does.
    QString readConnStrKept() const;
    // Writes the key's value; for ConnStr every password item that has a value (each item that
    // the engine takes as a password: engine::ConnectionString::passwordNames()) is stored
    // protected.
    // Throws os::Error "Unable to write to <path>" when the file cannot be written.
    void write(const QString& key, const QString& value) const;

    QString filePath() const { return ini_.path(); }
    // The installation's settings that the configuration was made with.
    const os::InstallSettings& install() const { return install_; }

    // The six-item strings built from EngineAdminPassword, for catalogs Orsel_Person and master.
    QString defaultDatabaseConnStr() const;
    QString defaultMasterConnStr() const;
    // What the console's own connections use: ConnStr, or the default database connection string
    // when it is empty; and for the master catalog ConnStr with every "Orsel_Person" replaced by
    // "master", or the default master connection string. Throw as read() does.
    QString databaseConnStr() const;
    QString masterConnStr() const;
    // databaseConnStr() with its passwords left empty: it tells the engine and the server, and
    // reads even when a stored password cannot be restored. Never throws for a password.
    QString databaseConnStrWithoutPassword() const;

private:
    QString defaultConnStr(const QString& catalog) const;

    os::IniFile ini_;
    os::InstallSettings install_;
    os::DataProtection protection_;
};
