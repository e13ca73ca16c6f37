#include "engine/sqlite/handle.h"

#include <mutex>
#include <utility>

namespace engine::sqlite {
namespace {

// SQLite hands every new connection's page cache a first block of 20 pages at once, and lays
// out every page of it: about 86 KiB of resident memory for each connection, even for one that
// only ever reads a page or two, as most of a server's idle sessions do. Pages are taken one at a
// time instead. SQLite's count of the memory it holds, which nothing here reads, would take one
// lock of the whole process for every allocation of every session. This must come before SQLite
// initialises itself, at the first open.
void configureOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

} // namespace

ErrorCode errorCodeOf(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        return ErrorCode::ConstraintViolated;
    case SQLITE_INTERRUPT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return rc == SQLITE_BUSY_SNAPSHOT ? ErrorCode::StatementFailed : ErrorCode::Timeout;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ErrorCode::FileError;
    default:
        return ErrorCode::StatementFailed;
    }
}

void throwError(sqlite3* db, int rc) {
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw EngineError(errorCodeOf(rc), message);
}

void throwCompileError(sqlite3* db, int rc) {
    const ErrorCode code = errorCodeOf(rc);
    throw EngineError(code == ErrorCode::StatementFailed ? ErrorCode::StatementInvalid : code,
                      QString::fromUtf8(sqlite3_errmsg(db)));
}

Database::Database(const QString& path, int flags, const char* vfs) {
    configureOnce();
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, vfs);
    if (rc != SQLITE_OK) {
        const EngineError error(errorCodeOf(rc), QString::fromUtf8(sqlite3_errmsg(db_)));
        close();
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
    close();
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        kept_ = std::move(other.kept_);
    }
    return *this;
}

void Database::exec(const QString& sql) const {
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwError(db_, rc);
}

void Database::close() {
    kept_.clear();
    sqlite3_close_v2(std::exchange(db_, nullptr));
}

StatementUse Database::kept(const QString& sql) const {
    for (const auto& [text, statement] : kept_) {
        if (text == sql)
            return StatementUse(statement);
    }
    return StatementUse(kept_.emplace_back(sql, Statement(db_, sql)).second);
}

Statement::Statement(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK)
        throwCompileError(db, rc);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

bool Statement::step() const {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwError(sqlite3_db_handle(stmt_), rc);
}

void Statement::bind(int index, const QString& text) const {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text64(stmt_, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind(int index, qint64 value) const {
    sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bind(int index, const QByteArray& blob) const {
    sqlite3_bind_blob64(stmt_, index, blob.constData(), blob.size(), SQLITE_TRANSIENT);
}

QString Statement::text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)),
                             sqlite3_column_bytes(stmt_, column));
}

} // namespace engine::sqlite
