// The SQL text that clients send (provider command text, the providers' own statements, DOSQL,
// AS_Execute), made into what the instance's engine runs. By default (installation setting
// ClientSqlDialect "tsql" or none) it is SQL Server's dialect: parsed, resolved against the
// database's schema and written for the engine; a text that cannot be translated exactly is
// refused with the construct and its line and column, never run as it stands. With "native",
// for sites whose clients were written for the engine's own dialect, it passes unchanged.
// Statements the server builds itself go to the engine directly. Used by the instance's thread.
#pragma once

#include "appserver/statement_savepoint.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine/tsql/batch_interpreter.h"
#include "engine/tsql/schema.h"
#include "engine/tsql/script.h"
#include "engine/tsql/sqlite_messages.h"
#include "os/install_settings.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <utility>

namespace appserver {

enum class ClientSqlDialect { Native, Tsql };

// The dialect the installation setting ClientSqlDialect names: "native" the engine's own, "tsql"
// (or none) SQL Server's; any other value is SQL Server's, which refuses what it cannot
// translate.
ClientSqlDialect clientSqlDialect(const os::InstallSettings& install);

class SessionBatchEngine;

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

    // Whether the text is a batch for the interpreter (several statements, variables, flow of
    // control, transactions, messages, options) rather than one statement, or the session is
    // inside a transaction the interpreter began. Throws tsql::SqlError for a text that cannot be
    // read.
    bool isBatch(const QString& text);
    // Runs the client's batch on the connection, each statement with that time limit and the
    // whole batch too. With keepFirstResult, the first result stays open for takeFirstResult().
    tsql::BatchOutcome runBatch(const QString& text, int timeoutSeconds, bool keepFirstResult);
    // The first result of the batch run last, open on its first row; null when it gave none.
    std::unique_ptr<engine::Query> takeFirstResult();
    // The messages (PRINT, RAISERROR of severity 10 or less) of the batches run since the last
    // call, which clears them.
    QStringList takeMessages() { return std::exchange(messages_, {}); }

    // Runs work, a client's statement outside a batch on the connection, so that its failure
    // inside the session's open transaction undoes it alone, as a failed statement of a batch
    // is undone: under a savepoint of its own on PostgreSQL (StatementSavepoint). Clients of the
    // engine's own dialect meet the engine's own way.
    template <typename Work> auto alone(Work work) -> decltype(work()) {
        return runAlone(connection_, needsStatementSavepoint(), work,
                        [this] { forgetLostTransaction(); });
    }

    // The schema as the database holds it now, and the number that changes with it.
    const tsql::Schema& currentSchema() { return schema(); }
    // Has the schema read again at its next use: the session changed its temporary tables.
    void forgetSchema() { sessionTablesChanged_ = true; }
    // A number that changes whenever the schema is read again.
    qint64 currentSchemaVersion() {
        schema();
        return schemaReads_;
    }
    // The same as the last look found it, without a new look: a batch looks before each step.
    qint64 lastSchemaVersion() const { return schemaReads_; }

    // The message of a failure of the client's text, in SQL Server's words where the engine's
    // differ (a duplicate key, a NULL in a column that takes none, a broken reference or check).
    QString message(const os::Error& error, const QString& text) const;
    // Call inside the catch block of error: throws it again, as a tsql::SqlError with SQL
    // Server's message and number when it has them.
    [[noreturn]] void rethrow(const engine::EngineError& error, const QString& text) const;

private:
    using Translation = tsql::TranslatedScript;

    // Learns which engine the connection is on, when its connection string is new.
    void noteEngine();
    void forgetLostTransaction();
    bool needsStatementSavepoint();
    std::optional<tsql::ServerMessage> serverMessage(const os::Error& error,
                                                     const QString& text) const;
    // Kept by text while the schema stays as it is.
    Translation translated(const QString& text);
    // The schema as the database holds it now, read again once it may have changed.
    const tsql::Schema& schema();
    // Reads the schema afresh, dropping the kept translations.
    const tsql::Schema& readSchema();
    bool schemaChanged();

    engine::Connection& connection_;
    ClientSqlDialect dialect_;
    // The connection string the engine was told from, and whether it names PostgreSQL.
    QString connectionString_;
    bool postgres_ = false;
    // PostgreSQL's counter of translated definitions, compiled once for the session.
    engine::Query versionQuery_;
    qint64 postgresSchemaVersion_ = -1;
    // PostgreSQL's version tells nothing of the session's temporary tables.
    bool sessionTablesChanged_ = false;
    std::unique_ptr<tsql::Schema> schema_;
    engine::SchemaStamp schemaStamp_;
    qint64 schemaReads_ = 0;
    QHash<QString, Translation> translations_;
    // Texts read as batches: whether each is one.
    QHash<QString, bool> batchTexts_;
    tsql::BatchSession batchSession_;
    QStringList messages_;
    std::unique_ptr<SessionBatchEngine> batchEngine_;
};

} // namespace appserver
