// What client SQL may not do on a connection: reach files other than the database's own (ATTACH,
// VACUUM INTO) or change how the database keeps its files (journal and locking modes, the schema's
// internals). The engine's own statements run on connections of their own, without the guard.
// Used by the thread of its connection.
#pragma once

struct sqlite3;

namespace engine::sqlite {

void guardClientStatements(sqlite3* db);

} // namespace engine::sqlite
