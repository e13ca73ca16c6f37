// What the translation of clients' SQL needs of a PostgreSQL database: its tables and views with
// SQL Server's types, a number that changes with its schema, and the functions of the server's
// own schema, made or replaced when the database has none or an older set. Used by the
// instance's thread.
#pragma once

#include "engine/connection.h"
#include "engine/tsql/schema.h"

#include <memory>

namespace appserver {

// The tables and views of the connection's current schema and the session's temporary ones, each
// column with the SQL Server type its comment keeps (or the nearest to PostgreSQL's type); an
// identity column is one.
std::unique_ptr<tsql::Schema> readPostgresSchema(engine::Connection& connection);

// Makes the functions the PostgreSQL writer calls when the database's set is missing or of
// another version: through a connection of its own to the database of connection's string, in
// one transaction that waits for any other session doing the same.
void ensurePostgresFunctions(engine::Connection& connection);

// Makes the table of the stored procedures, vevuvevod.tsql_procedures, in the same way, unless
// it is there.
void ensurePostgresProcedures(engine::Connection& connection);

} // namespace appserver
