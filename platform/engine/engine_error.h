// The failures of the engine: an os::Error carrying the engine's message and the kind of failure.
// Any thread.
#pragma once

#include "os/error.h"

#include <QByteArray>

namespace engine {

enum class ErrorCode {
    ProviderUnknown,     // the connection string names no provider of this engine
    InstanceUnknown,     // no such engine instance on this machine
    ServiceStopped,      // the instance's service is not running, or stopped since the connect
    LoginFailed,         // unknown login or wrong password
    ConnectTimeout,      // the engine did not accept the connection in time
    Timeout,             // a statement ran past its command timeout and was interrupted
    NotOpen,             // an operation that needs an open object met a closed one
    StatementInvalid,    // the statement cannot be compiled: syntax error, unknown table...
    PermissionDenied,    // an administration statement on a connection that may not run them
    ConstraintViolated,  // a constraint refused a change
    DatabaseInUse,       // the database is in use where exclusive use is needed
    DatabaseExists,      // CREATE DATABASE of a name that exists
    DatabaseMissing,     // the named database does not exist
    DatabaseUnavailable, // the database exists but its files cannot be opened
    NotBackupOfDatabase, // a backup of another database
    BackupUnreadable,    // a file that cannot be read, is no backup or is damaged
    FileError,           // a file of the statement cannot be made or written
    StatementFailed,     // any other failure of a statement
};

class EngineError : public os::Error {
public:
    EngineError(ErrorCode code, const QString& message)
        : os::Error(message)
        , code_(code) {}
    // A failure that PostgreSQL reported with its SQLSTATE and the table it concerns, if any.
    EngineError(ErrorCode code, const QString& message, const QByteArray& sqlState,
                const QString& table)
        : os::Error(message)
        , code_(code)
        , sqlState_(sqlState)
        , table_(table) {}
    ErrorCode code() const noexcept { return code_; }
    // PostgreSQL's SQLSTATE of the failure ("23505"); empty for the embedded engine's failures.
    const QByteArray& sqlState() const noexcept { return sqlState_; }
    const QString& table() const noexcept { return table_; }

private:
    ErrorCode code_;
    QByteArray sqlState_;
    QString table_;
};

} // namespace engine
