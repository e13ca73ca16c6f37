// The master catalog of an instance: its databases (data file, log file, collation) and its
// logins, kept in an SQLite file in the instance folder. Each object is used by one thread.
#pragma once

#include "engine/sqlite/handle.h"
#include "engine/sqlite/password_hash.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace engine::sqlite {

// Where an instance keeps its files.
struct InstanceLayout {
    QString folder;

    QString masterFile() const { return folder + QStringLiteral("/master.db"); }
    // Where relative file names of CREATE DATABASE and of backups are taken.
    QString dataDir() const { return folder + QStringLiteral("/data"); }
    QString backupDir() const { return folder + QStringLiteral("/backup"); }
};

struct DatabaseEntry {
    qint64 id = 0;
    QString name;
    QString dataName;
    QString dataFile; // local paths
    QString logName;
    QString logFile;
    QString collation;
    QString fileOptions; // SIZE, MAXSIZE and FILEGROWTH as given, recorded only
};

struct LoginEntry {
    QString name;
    PasswordHash password;
    QString defaultDatabase;
};

// What a login check needs from the catalog.
struct LoginLookup {
    std::optional<LoginEntry> login;
    // The database the login asked for (its default one when it named none); empty when there is
    // no such database, or when it is master, which has no entry.
    std::optional<DatabaseEntry> database;
};

class Catalog {
public:
    // Makes the catalog file with its tables, for its owner alone. Throws os::Error.
    static void create(const QString& path);

    // Opens the catalog; a read-only one cannot change it. Waits up to busyTimeoutMs for locks.
    Catalog(const QString& path, bool writable, int busyTimeoutMs);
    // The catalog over a connection to its file opened before.
    Catalog(Database db, int busyTimeoutMs);

    // The catalog's connection, for use after the catalog; the catalog is then closed.
    Database takeConnection() && { return std::move(db_); }

    // The login and the database it connects to, in one read of the catalog: catalog names the
    // database, or is empty for the login's default database.
    LoginLookup lookUpLogin(const QString& name, const QString& catalog) const;
    void setLogin(const LoginEntry& login) const;

    std::optional<DatabaseEntry> database(const QString& name) const;
    QList<DatabaseEntry> databases() const;
    // Records a new database and returns its id, never used before in this instance.
    qint64 addDatabase(const DatabaseEntry& entry) const;
    void removeDatabase(qint64 id) const;
    void setCollation(qint64 id, const QString& collation) const;
    // The data and log files of every database of the instance.
    QStringList databaseFiles() const;

    // Starts a write transaction that holds off every other writer of the catalog.
    void begin() const;
    void commit() const;
    void rollback() const;

private:
    Database db_;
};

// A write transaction on the catalog, rolled back unless committed.
class CatalogTransaction {
public:
    explicit CatalogTransaction(const Catalog& catalog)
        : catalog_(catalog) {
        catalog_.begin();
    }
    ~CatalogTransaction() {
        if (!done_)
            catalog_.rollback();
    }
    CatalogTransaction(const CatalogTransaction&) = delete;
    CatalogTransaction& operator=(const CatalogTransaction&) = delete;
    void commit() {
        catalog_.commit();
        done_ = true;
    }

private:
    const Catalog& catalog_;
    bool done_ = false;
};

} // namespace engine::sqlite
