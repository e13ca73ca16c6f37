// The embedded engine's CREATE statements in PostgreSQL's words. Any thread.
//
// Column types are translated by their first word: BIT and BOOLEAN become boolean (a DEFAULT of 0
// or 1 becomes false or true), DATETIME and SMALLDATETIME timestamp(3), BLOB, IMAGE and
// VARBINARY bytea, REAL, FLOAT and DOUBLE double precision, TINYINT smallint, NVARCHAR, NCHAR and
// NTEXT varchar, char and text, MONEY numeric(19,4); a column without a type becomes text. Other
// types (INTEGER, VARCHAR(n), DATE, NUMERIC...) stay as declared, so do keys, NOT NULL, UNIQUE,
// CHECK, DEFAULT, COLLATE and REFERENCES. Names in [brackets] or `backquotes` are put in double
// quotes; AUTOINCREMENT and the table options WITHOUT ROWID and STRICT are left out.
#pragma once

#include <QString>

namespace engine::postgres {

struct TranslatedTable {
    QString sql;
    QString name; // the table's name as the statement writes it (quoted when it is quoted)
};

// The CREATE TABLE statement of the embedded engine for PostgreSQL.
TranslatedTable translatedTable(const QString& createTable);

// Any other CREATE statement (an index, a view) with its quoted names for PostgreSQL.
QString translatedNames(const QString& create);

} // namespace engine::postgres
