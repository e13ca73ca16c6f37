// What a session can leave on its SQLite connection beyond its transactions and the pragmas it
// gave a value (which the guard sees, client_guard.h): the objects of the temporary schema and
// the connection's switches. A connection goes back to the pool only when its state is the one
// it had when its session began, which for a connection of the pool is, in turn, the one the
// engine gave it at its open. Used by the thread of its connection.
#pragma once

#include <QByteArray>

struct sqlite3;

namespace engine::sqlite {

// The state of db, to compare with another reading of the same connection. Throws EngineError.
QByteArray connectionState(sqlite3* db);

} // namespace engine::sqlite
