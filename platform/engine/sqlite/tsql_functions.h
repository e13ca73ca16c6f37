// The functions that the SQLite writer of SQL Server's dialect calls (tsql/sqlite_writer.h):
// SQL Server's conversions, date and string functions and arithmetic where SQLite's own
// differ, each failing with SQL Server's message. Registered on every connection the engine
// opens, so that views, defaults and checks that call them work on every connection.
#pragma once

#include <QString>

struct sqlite3;

namespace engine::sqlite {

// databaseName: what DB_NAME() answers on db.
void registerTsqlFunctions(sqlite3* db, const QString& databaseName);

} // namespace engine::sqlite
