// Owning wrappers of SQLite connection and statement handles that turn SQLite's failures into
// EngineErrors with SQLite's message. A handle is used by one thread at a time.
#pragma once

#include "engine/engine_error.h"

#include <QString>
#include <deque>
#include <sqlite3.h>
#include <utility>

namespace engine::sqlite {

// The kind of failure that a SQLite result code stands for.
ErrorCode errorCodeOf(int rc);
// Throws the EngineError of a failed call on db (its message is db's message).
[[noreturn]] void throwError(sqlite3* db, int rc);
// Throws the EngineError of a statement that did not compile: StatementInvalid unless the failure
// was of another kind (a lock, a file).
[[noreturn]] void throwCompileError(sqlite3* db, int rc);

class Statement {
public:
    Statement() = default;
    // Compiles the first statement of sql. Throws EngineError (StatementInvalid).
    Statement(sqlite3* db, const QString& sql);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    // Steps once: true on a row, false when done. Throws EngineError.
    bool step() const;
    void bind(int index, const QString& text) const;
    void bind(int index, qint64 value) const;
    void bind(int index, const QByteArray& blob) const;
    QString text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A kept statement in use (Database::kept): reset, its parameters cleared, when the use ends.
class StatementUse {
public:
    explicit StatementUse(const Statement& statement)
        : statement_(statement) {}
    ~StatementUse() {
        sqlite3_reset(statement_.get());
        sqlite3_clear_bindings(statement_.get());
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    const Statement& operator*() const { return statement_; }
    const Statement* operator->() const { return &statement_; }

private:
    const Statement& statement_;
};

class Database {
public:
    Database() = default;
    // Opens path with the given SQLite flags through the named file layer (nullptr: the
    // standard one), with extended result codes. Throws EngineError.
    Database(const QString& path, int flags, const char* vfs = nullptr);
    ~Database();
    Database(Database&& other) noexcept
        : db_(std::exchange(other.db_, nullptr))
        , kept_(std::move(other.kept_)) {}
    Database& operator=(Database&& other) noexcept;

    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    // Runs one or more statements that return no rows. Throws EngineError.
    void exec(const QString& sql) const;
    // Closes now; statements still open are finalised by their owners later.
    void close();

    // The statement of sql, compiled at its first use on this connection and kept with the
    // connection for the next ones, for a statement that runs again and again. The use resets it
    // when it ends, which also ends the read it may hold. Throws EngineError as Statement does.
    StatementUse kept(const QString& sql) const;

private:
    sqlite3* db_ = nullptr;
    mutable std::deque<std::pair<QString, Statement>> kept_; // uses hold references
};

} // namespace engine::sqlite
