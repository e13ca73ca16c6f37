// What the tests of SQL Server's dialect share: the installation setting that picks the dialect,
// a database brought back to nothing between cases, and a client's answers as text.
#pragma once

#include "appserver_fixture.h"
#include "os/system_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dialect_test {

// Writes the installation setting ClientSqlDialect that the server reads as it starts.
inline bool useDialect(const QByteArray& dialect) {
    const QString file = os::SystemRoot::installSettingsFile();
    QDir().mkpath(QFileInfo(file).path());
    QFile ini(file);
    return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           ini.write("[Install]\nClientSqlDialect=" + dialect + "\n") > 0;
}

// The statement that lists the statements dropping every table and view of the database, in the
// engine's dialect.
inline QString dropStatementsQuery() {
    if (EngineFixture::onPostgres())
        return QStringLiteral(
            "SELECT 'DROP ' || CASE c.relkind WHEN 'v' THEN 'VIEW' ELSE 'TABLE' END || ' IF "
            "EXISTS \"' || c.relname || '\" CASCADE' FROM pg_class AS c WHERE c.relnamespace = "
            "current_schema()::regnamespace AND c.relkind IN ('r', 'v') ORDER BY c.relkind DESC");
    return QStringLiteral("SELECT 'DROP ' || upper(type) || ' \"' || name || '\"' FROM "
                          "sqlite_schema WHERE type IN ('view', 'table') AND name NOT LIKE "
                          "'sqlite%' ORDER BY type DESC");
}

// Drops what the case before made, through a connection of the test's own, in the engine's
// dialect.
inline void dropEverything() {
    engine::Connection connection(AppServerFixture::databaseConnStr());
    // Clients may not switch the foreign keys off; the test's own cleaning may.
    connection.setAdministrationAllowed(true);
    engine::Query objects(connection);
    objects.setCursorType(engine::Query::CursorType::Static);
    objects.setSql(dropStatementsQuery());
    QStringList drops;
    for (objects.open(); !objects.eof(); objects.next())
        drops << objects.value(0).toString();
    objects.close();
    // On PostgreSQL the sessions learn of a change outside SQL Server's dialect from the
    // version the server keeps; the stored procedures of the server's own table go too.
    if (EngineFixture::onPostgres()) {
        if (!drops.isEmpty())
            drops << u"UPDATE vevuvevod.tsql_schema_version SET version = version + 1"_qs;
        drops << u"DO $$ BEGIN IF to_regclass('vevuvevod.tsql_procedures') IS NOT NULL THEN "
                 u"DELETE FROM vevuvevod.tsql_procedures; END IF; END $$"_qs;
        connection.execute(drops.join(u"; "_qs));
    } else if (!drops.isEmpty()) {
        connection.execute(u"PRAGMA foreign_keys = OFF; "_qs + drops.join(u"; "_qs) +
                           u"; PRAGMA foreign_keys = ON"_qs);
    }
}

// A result as text: the rows joined by ";", the values of a row by "|", NULL for null.
inline QString rendered(const remote::DataPacket& packet) {
    QStringList rows;
    for (const QVariantList& row : packet.rows) {
        QStringList values;
        for (const QVariant& v : row)
            values << (v.isNull() ? u"NULL"_qs : v.toString());
        rows << values.join(u'|');
    }
    return rows.join(u';');
}

// The result of a fetch as rendered() writes it, or "error: " and the message.
inline QString query(halvex::HalvexClient& client, const QString& sql) {
    try {
        return rendered(client.fetch(QStringLiteral("dspTemp"), sql));
    } catch (const remote::RemoteError& e) {
        return u"error: "_qs + e.message();
    }
}

// DOSQL's answer: "" when the statements ran, else the error's message.
inline QString run(halvex::HalvexClient& client, const QString& sql) {
    return client.call(QStringLiteral("DOSQL"), {sql}).result.toString();
}

} // namespace dialect_test
