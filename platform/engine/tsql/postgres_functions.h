// The functions with SQL Server's meaning that the PostgreSQL writer calls, kept in a schema of
// the server's own in each database (postgres_functions.sql): made with CREATE OR REPLACE, so
// that a newer server replaces an older set without touching the views that use it, and usable
// by every role of the database (USAGE on the schema is granted to PUBLIC; functions are
// executable by PUBLIC as PostgreSQL makes them). Making them needs the CREATE right on the
// database, which its owner has; no superuser. Any thread.
#pragma once

#include <QString>

namespace tsql {

// The schema of the functions, and the collation of texts in it.
inline const QString kFunctionSchema = QStringLiteral("vevuvevod");

// The version of the set of functions this server makes, kept as the schema's comment
// functionsComment(): a database whose comment differs gets them again.
constexpr int kFunctionsVersion = 3;
QString functionsComment();

// The statement that reads the version of the database's schema as the translator sees it, and
// the one that a statement changing the schema runs after it.
QString schemaVersionQuery();
QString schemaVersionRaise();

// The statements that make (or replace) the schema, its collation and its functions, and set
// its comment, to run in one transaction.
QString functionsScript();

} // namespace tsql
