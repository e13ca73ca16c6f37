// The EngineError of a PostgreSQL failure, from its SQLSTATE, with PostgreSQL's primary message.
// Any thread.
#pragma once

#include "engine/engine_error.h"

#include <QByteArray>
#include <libpq-fe.h>

namespace engine::postgres {

// The error kind of an SQLSTATE: class 42 (42P04 DatabaseExists), 23, 28, 3D000, 55006, 57014,
// 08 and the shutdowns 57P01-57P03; StatementFailed for every other state.
ErrorCode errorCodeOf(const QByteArray& sqlState);

// Throws the error that a failed result reports; ServiceStopped once the connection is lost.
[[noreturn]] void throwResultError(PGconn* conn, const PGresult* result);

// Throws the failure of a statement stopped at its deadline.
[[noreturn]] void throwTimeout();

// Throws the error of a connection that failed to connect or was lost: the state in its message
// (the connection reports errors verbosely) gives the kind; ServiceStopped when it has none.
[[noreturn]] void throwConnectionError(PGconn* conn);

} // namespace engine::postgres
