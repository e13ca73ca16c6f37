#include "appserver/client_sql_postgres.h"

#include "appserver/catalog_rows.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine/tsql/postgres_functions.h"
#include "engine/tsql/postgres_writer.h"

namespace appserver {
namespace {

// Any number that no other part of the server takes for pg_advisory_xact_lock.
constexpr qint64 kFunctionsLock = 0x7473716c; // "tsql"

QString singleValue(engine::Connection& connection, const QString& sql) {
    engine::Query query(connection);
    query.setSql(sql);
    query.open();
    const QString value = query.eof() ? QString() : query.value(0).toString();
    query.close();
    return value;
}

} // namespace

std::unique_ptr<tsql::Schema> readPostgresSchema(engine::Connection& connection) {
    engine::Query query(connection);
    query.setCursorType(engine::Query::CursorType::Static);
    query.setSql(QStringLiteral(
        "SELECT c.relname, c.relkind, a.attname, pg_catalog.format_type(a.atttypid, "
        "a.atttypmod), pg_catalog.col_description(c.oid, a.attnum), a.attnotnull, "
        "a.attidentity <> '' OR coalesce(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '') LIKE "
        "'nextval(%', EXISTS (SELECT 1 FROM pg_catalog.pg_index AS i WHERE i.indrelid = c.oid "
        "AND i.indisprimary AND a.attnum = ANY (i.indkey)) "
        "FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_attribute AS a ON a.attrelid = c.oid "
        "AND a.attnum > 0 AND NOT a.attisdropped LEFT JOIN pg_catalog.pg_attrdef AS d ON "
        "d.adrelid = c.oid AND d.adnum = a.attnum WHERE c.relnamespace = "
        "ANY (ARRAY[current_schema()::regnamespace, pg_catalog.pg_my_temp_schema()]) AND c.relkind "
        "IN "
        "('r', 'v', 'p') "
        "ORDER BY c.relname, a.attnum"));
    return schemaOfRows(query, u"v"_qs, [](const engine::Query& row) {
        tsql::ColumnInfo column;
        column.name = row.value(2).toString();
        column.type = tsql::typeOfComment(row.value(4).toString());
        if (!column.type.isKnown())
            column.type = tsql::typeOfPostgresDeclaration(row.value(3).toString());
        column.primaryKey = row.value(7).toBool();
        column.notNull = row.value(5).toBool() || column.primaryKey;
        column.identity = row.value(6).toBool();
        return column;
    });
}

namespace {

// Runs the script in one transaction of a connection of its own to the database of
// connection's string, under its login (the database's owner), so that neither a transaction of
// the session nor a role it runs under takes part; it waits for any other session doing the same.
void runAsLogin(engine::Connection& connection, const QString& script) {
    engine::Connection installer(connection.connectionString());
    // Allowed before it opens, the connection keeps the server's login instead of taking a
    // client's role.
    installer.setAdministrationAllowed(true);
    installer.execute(u"BEGIN"_qs);
    try {
        installer.execute(u"SELECT pg_advisory_xact_lock(%1);\n"_qs.arg(kFunctionsLock) + script +
                          u"COMMIT"_qs);
    } catch (const engine::EngineError&) {
        installer.execute(u"ROLLBACK"_qs);
        throw;
    }
}

} // namespace

void ensurePostgresFunctions(engine::Connection& connection) {
    const QString installed =
        singleValue(connection, u"SELECT pg_catalog.obj_description(n.oid, 'pg_namespace') FROM "
                                u"pg_catalog.pg_namespace AS n WHERE n.nspname = "_qs +
                                    tsql::quotedText(tsql::kFunctionSchema));
    if (installed == tsql::functionsComment())
        return;
    runAsLogin(connection, tsql::functionsScript());
}

// The login's default rights give the clients' group the reading and changing of the table and
// the use of its sequence.
void ensurePostgresProcedures(engine::Connection& connection) {
    const QString table = tsql::kFunctionSchema + u".tsql_procedures"_qs;
    runAsLogin(connection, u"CREATE TABLE IF NOT EXISTS "_qs + table +
                               u" (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name text "
                               u"NOT NULL, definition text NOT NULL);\nCREATE UNIQUE INDEX IF NOT "
                               u"EXISTS tsql_procedures_name ON "_qs +
                               table + u" (lower(name));\n"_qs);
}

} // namespace appserver
