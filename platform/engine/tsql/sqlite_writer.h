// The writer for the embedded engine: a resolved statement as SQLite statements with SQL
// Server's meaning, calling the functions that the engine registers on each connection
// (engine/sqlite/tsql_functions.h) where SQLite's own differ. Any thread.
#pragma once

#include "engine/tsql/writer.h"

namespace tsql {

// The SQLite statements that carry out statement, in their order. Throws SqlError: 50000 for a
// construct that has no exact translation, and the errors SQL Server raises for a literal that
// cannot take the type it must (245, 241, 8114, 8152, 8115).
QStringList writeSqlite(const Statement& statement);

// The seed of the identity column that a table's definition, as the writer made it, notes: 1
// where it notes none.
qint64 notedIdentitySeed(const QString& tableDefinition);

} // namespace tsql
