// The tables, indexes and views of an embedded engine's database as SQL Server's CREATE
// statements, so that the translator writes them for PostgreSQL as it writes a client's. One
// thread.
//
// A table is rebuilt from what the engine keeps of it: each column's declared type, collation,
// NOT NULL, default and identity (an INTEGER PRIMARY KEY AUTOINCREMENT, with the seed the
// translator noted), the primary key, the unique constraints, the references with their actions,
// and the checks as its definition writes them. Defaults, checks and views are the translator's
// text for the embedded engine: its conversions and functions are read back as SQL Server's
// (tsql_int(x, 'bit') is CAST(x AS bit), tsql_len(x) is LEN(x)...), the collation of the database
// goes. What SQL Server's dialect cannot say (a column without a type or of a type it does not
// know, a default, check or view in the engine's own dialect, an index on an expression) is
// refused with EngineError (StatementFailed) naming the table and the column or the object.
#pragma once

#include "engine/sqlite/handle.h"

#include <QString>
#include <QStringList>

namespace engine::postgres {

// The name that a table, column or index of the embedded engine takes on PostgreSQL: a plain name
// in lower case, as PostgreSQL folds the names that statements write without quotes (the
// server's own statements name the seed's tables and columns so); any other name as it stands.
QString postgresName(const QString& name);

struct RebuiltTable {
    QString sql;          // CREATE TABLE in SQL Server's dialect
    QStringList collated; // the text columns that compare under the database's collation
    QString identity;     // the identity column; empty when there is none
};

RebuiltTable rebuiltTable(const sqlite::Database& image, const QString& table);
// The indexes that CREATE INDEX made on the table.
QStringList rebuiltIndexes(const sqlite::Database& image, const QString& table);
// A view from the text that made it on the embedded engine.
QString rebuiltView(const QString& name, const QString& createView);

} // namespace engine::postgres
