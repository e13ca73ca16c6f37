// The SQL text that clients send (provider command text, the providers' own statements, DOSQL,
// AS_Execute), made into what the instance's engine runs. With the installation setting
// ClientSqlDialect "tsql" it is SQL Server's dialect: parsed, resolved against the database's
// schema and written for the engine; a text that cannot be translated exactly is refused with
// the construct and its line and column, never run as it stands. With "native" (the default) it
// is the engine's own dialect and passes unchanged. Statements the server builds itself go to
// the engine directly. Used by the instance's thread.
#pragma once

#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine/tsql/schema.h"
#include "engine/tsql/sqlite_messages.h"
#include "os/install_settings.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace appserver {

enum class ClientSqlDialect { Native, Tsql };

// The dialect the installation setting ClientSqlDialect names: "native" (or none) the engine's
// own, "tsql" SQL Server's; any other value is SQL Server's, which refuses what it cannot
// translate.
ClientSqlDialect clientSqlDialect(const os::InstallSettings& install);

class ClientSql {
public:
    ClientSql(engine::Connection& connection, ClientSqlDialect dialect);
    ~ClientSql();

    ClientSqlDialect dialect() const { return dialect_; }

    // The engine's text for a client's statement that yields rows: exactly one statement.
    // Throws tsql::SqlError when it cannot be translated.
    QString forQuery(const QString& text);
    // The engine's text for a client's statements run for their effect, in their order.
    QString forExecution(const QString& text);

    // The message of a failure of the client's text, in SQL Server's words where the engine's
    // differ (a duplicate key, a NULL in a column that takes none, a broken reference or check).
    QString message(const os::Error& error, const QString& text) const;
    // Call inside the catch block of error: throws it again, as a tsql::SqlError with SQL
    // Server's message and number when it has them.
    [[noreturn]] void rethrow(const engine::EngineError& error, const QString& text) const;

private:
    struct Translation {
        QStringList statements;
        int count = 0; // of the client's statements
    };

    std::optional<tsql::ServerMessage> serverMessage(const os::Error& error,
                                                     const QString& text) const;
    // Kept by text for the schema's version.
    Translation translated(const QString& text);
    static Translation translate(const QString& text, const tsql::Schema& current, bool postgres);
    // The schema as the database holds it now, read again when its version has changed.
    const tsql::Schema& schema();
    qint64 schemaVersion();

    engine::Connection& connection_;
    ClientSqlDialect dialect_;
    // The connection string the engine was told from, and whether it names PostgreSQL.
    QString connectionString_;
    bool postgres_ = false;
    // The number that changes with the schema (PRAGMA schema_version on the embedded engine),
    // compiled once for the session.
    engine::Query versionQuery_;
    std::unique_ptr<tsql::Schema> schema_;
    qint64 schemaVersion_ = -1;
    QHash<QString, Translation> translations_;
};

} // namespace appserver
