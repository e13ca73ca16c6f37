// The writer for PostgreSQL: a resolved statement as PostgreSQL statements with SQL Server's
// meaning, calling the functions of the server's own schema in the database
// (postgres_functions.h) where PostgreSQL's own differ. Any thread.
#pragma once

#include "engine/tsql/writer.h"

namespace tsql {

// The PostgreSQL statements that carry out statement, in their order, ending with the raise of
// the schema's version (schemaVersionRaise) where it changes what every session sees. Throws
// SqlError as writeStatement does.
QStringList writePostgres(const Statement& statement);

// The PostgreSQL type that holds a column of SQL Server's type (varchar(20) is varchar(20),
// money is numeric(19,4), datetime is timestamp(3)...).
QString postgresColumnType(const SqlType& type);

// What a column's comment says of the SQL Server type it was declared with ("tsql:money"), so
// that the translator reads back the type PostgreSQL's own does not tell apart.
QString declaredTypeComment(const SqlType& type);
// The type such a comment names; Unknown for any other comment.
SqlType typeOfComment(const QString& comment);
// The SQL Server type nearest to a type as PostgreSQL's format_type() writes it ("character
// varying(20)", "timestamp(3) without time zone", "bytea"); Unknown for any other.
SqlType typeOfPostgresDeclaration(const QString& declaration);

} // namespace tsql
