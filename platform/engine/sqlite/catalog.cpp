/*
 * Stores an instance's databases and logins as rows of one SQLite file and reads them back as
 * plain structs. Each Catalog owns a single connection: the methods prepare a statement on it,
 * bind values, step, and let the row readers turn columns into entries. The setters open no
 * transaction themselves, so a caller that checks first and changes afterwards must put both
 * between begin and commit, as CatalogTransaction does. Without that, each change commits on its
 * own.
 */
#include "engine/sqlite/catalog.h"

#include "os/posix_file.h"

#include <QFile>

namespace engine::sqlite {
namespace {

// NOCASE on the names makes lookups and uniqueness ignore the case of ASCII letters: 'sales' finds
// 'Sales', and both cannot be stored. AUTOINCREMENT keeps the id of a deleted database from being
// given out again.
const char* const kSchema = R"(
PRAGMA journal_mode = TRUNCATE;
CREATE TABLE logins (
    name TEXT PRIMARY KEY COLLATE NOCASE,
    algorithm TEXT NOT NULL,
    iterations INTEGER NOT NULL,
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    default_database TEXT NOT NULL DEFAULT 'master'
);
CREATE TABLE databases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    data_name TEXT NOT NULL,
    data_file TEXT NOT NULL,
    log_name TEXT NOT NULL,
    log_file TEXT NOT NULL,
    collation TEXT NOT NULL,
    file_options TEXT NOT NULL,
    created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
)";

// The columns that databaseFrom reads.
const QString kSelectDatabases = QStringLiteral(
    "SELECT id, name, data_name, data_file, log_name, log_file, collation, file_options "
    "FROM databases");

// The database whose columns start at column first.
DatabaseEntry databaseFrom(const Statement& s, int first = 0) {
    // The offsets follow the column order of kSelectDatabases, which the end of the query in
    // lookUpLogin repeats. With first = 6 the id is read from column 6 and the file options from
    // column 13, so a new column has to be added in all three places.
    DatabaseEntry e;
    e.id = sqlite3_column_int64(s.get(), first);
    e.name = s.text(first + 1);
    e.dataName = s.text(first + 2);
    e.dataFile = s.text(first + 3);
    e.logName = s.text(first + 4);
    e.logFile = s.text(first + 5);
    e.collation = s.text(first + 6);
    e.fileOptions = s.text(first + 7);
    return e;
}

QByteArray blobOf(const Statement& s, int column) {
    // The bytes are copied because SQLite's pointer is valid only until the statement steps again
    // or is finalised.
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(s.get(), column)),
                      sqlite3_column_bytes(s.get(), column));
}

// The login of a row whose first columns are those of the logins table, in its order.
LoginEntry loginFrom(const Statement& s) {
    LoginEntry e;
    e.name = s.text(0);
    e.password.algorithm = s.text(1);
    e.password.iterations = sqlite3_column_int(s.get(), 2);
    e.password.salt = blobOf(s, 3);
    e.password.hash = blobOf(s, 4);
    e.defaultDatabase = s.text(5);
    return e;
}

} // namespace

void Catalog::create(const QString& path) {
    if (QFile::exists(path))
        throw EngineError(ErrorCode::FileError, u"The catalog "_qs + path + u" exists already."_qs);
    // The logins' hashes are for the engine's user alone.
    os::posix::createOwnerOnlyFile(path);
    // The flags leave out SQLITE_OPEN_CREATE, so SQLite fills the file made above and its
    // owner-only mode stays.
    Database db(path, SQLITE_OPEN_READWRITE);
    db.exec(QString::fromLatin1(kSchema));
}

Catalog::Catalog(const QString& path, bool writable, int busyTimeoutMs)
    : Catalog(Database(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY),
              busyTimeoutMs) {}

Catalog::Catalog(Database db, int busyTimeoutMs)
    : db_(std::move(db)) {
    // A timeout of zero or less means no waiting: a locked catalog then fails at once.
    sqlite3_busy_timeout(db_.get(), busyTimeoutMs);
}

// An empty catalog makes the join use the login's default database: with default 'Sales', ('ann',
// '') joins Sales and ('ann', 'Stock') joins Stock. The LEFT JOIN keeps the login's row when no
// database matches, so a caller can tell an unknown login from an unknown database.
LoginLookup Catalog::lookUpLogin(const QString& name, const QString& catalog) const {
    // Every session starts with this: one statement, so one read of the catalog's file and its
    // locks instead of one for the login and one for the database, and kept compiled with the
    // pooled connection to the catalog.
    static const QString sql = QStringLiteral(
        "SELECT l.name, l.algorithm, l.iterations, l.salt, l.hash, l.default_database, d.id, "
        "d.name, d.data_name, d.data_file, d.log_name, d.log_file, d.collation, d.file_options "
        "FROM logins l LEFT JOIN databases d "
        "ON d.name = CASE WHEN ?2 = '' THEN l.default_database ELSE ?2 END WHERE l.name = ?1");
    const StatementUse s = db_.kept(sql);
    s->bind(1, name);
    s->bind(2, catalog);
    LoginLookup found;
    if (!s->step())
        return found;
    found.login = loginFrom(*s);
    // A stored id is never NULL, so NULL here means that the join matched no database.
    if (sqlite3_column_type(s->get(), 6) != SQLITE_NULL)
        found.database = databaseFrom(*s, 6);
    return found;
}

void Catalog::setLogin(const LoginEntry& login) const {
    // REPLACE deletes a row whose name differs at most in case and inserts this one, so every
    // field must be filled in, even to change only the password.
    Statement s(db_.get(), QStringLiteral("INSERT OR REPLACE INTO logins (name, algorithm, "
                                          "iterations, salt, hash, default_database) "
                                          "VALUES (?, ?, ?, ?, ?, ?)"));
    s.bind(1, login.name);
    s.bind(2, login.password.algorithm);
    s.bind(3, qint64(login.password.iterations));
    s.bind(4, login.password.salt);
    s.bind(5, login.password.hash);
    s.bind(6, login.defaultDatabase);
    s.step();
}

std::optional<DatabaseEntry> Catalog::database(const QString& name) const {
    Statement s(db_.get(), kSelectDatabases + QStringLiteral(" WHERE name = ?"));
    s.bind(1, name);
    if (!s.step())
        return std::nullopt;
    return databaseFrom(s);
}

QList<DatabaseEntry> Catalog::databases() const {
    Statement s(db_.get(), kSelectDatabases);
    QList<DatabaseEntry> entries;
    while (s.step())
        entries.append(databaseFrom(s));
    return entries;
}

// The id in e is ignored; SQLite assigns one. A name already present, in whatever case, breaks the
// UNIQUE constraint.
qint64 Catalog::addDatabase(const DatabaseEntry& e) const {
    Statement s(db_.get(), QStringLiteral("INSERT INTO databases (name, data_name, data_file, "
                                          "log_name, log_file, collation, file_options) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    s.bind(1, e.name);
    s.bind(2, e.dataName);
    s.bind(3, e.dataFile);
    s.bind(4, e.logName);
    s.bind(5, e.logFile);
    s.bind(6, e.collation);
    s.bind(7, e.fileOptions);
    s.step();
    // The id column is the table's rowid, and this value belongs to the connection, so inserts
    // made by other connections do not disturb it.
    return sqlite3_last_insert_rowid(db_.get());
}

void Catalog::removeDatabase(qint64 id) const {
    Statement s(db_.get(), QStringLiteral("DELETE FROM databases WHERE id = ?"));
    s.bind(1, id);
    s.step();
}

void Catalog::setCollation(qint64 id, const QString& collation) const {
    Statement s(db_.get(), QStringLiteral("UPDATE databases SET collation = ? WHERE id = ?"));
    s.bind(1, collation);
    s.bind(2, id);
    s.step();
}

QStringList Catalog::databaseFiles() const {
    // Two databases give four paths; UNION ALL does no work to remove duplicates.
    Statement s(db_.get(), QStringLiteral("SELECT data_file FROM databases UNION ALL "
                                          "SELECT log_file FROM databases"));
    QStringList files;
    while (s.step())
        files.append(s.text(0));
    return files;
}

void Catalog::begin() const {
    // IMMEDIATE takes the write lock now rather than at the first change, so what the transaction
    // reads, such as whether a name is free, still holds when it writes.
    db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void Catalog::commit() const {
    db_.exec(QStringLiteral("COMMIT"));
}

void Catalog::rollback() const {
    // This bypasses exec, which throws on failure, because CatalogTransaction calls it from its
    // destructor. The result is ignored: SQLite may have ended the transaction itself after an
    // error.
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace engine::sqlite
