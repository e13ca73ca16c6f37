// The engine a client's batches run on when the instance's database is on PostgreSQL: the
// embedded engine's way with PostgreSQL's statements. Inside an open transaction each statement
// runs under a savepoint of its own, so that a failed one is undone alone and the transaction
// goes on, as SQL Server's does; a failure that PostgreSQL ends the transaction for (a deadlock,
// a serialization failure) ends it here too. The stored procedures live in the table
// vevuvevod.tsql_procedures, made through the server's login. Used by the instance's thread.
#pragma once

#include "appserver/session_batch_engine.h"

#include <QSet>

namespace appserver {

class PostgresBatchEngine : public SessionBatchEngine {
public:
    using SessionBatchEngine::SessionBatchEngine;

    bool makeProceduresTable() override;

    QStringList write(const tsql::Statement& statement) override;
    qint64 execute(const QString& sql, const QVariantList& parameters) override;
    IdentityState identity(const tsql::TableInfo& table, const tsql::ColumnInfo& column) override;
    void reseed(const tsql::TableInfo& table, qint64 value) override;
    std::optional<QString> procedure(const QString& name) override;
    bool storeProcedure(const QString& name, const QString& definition, bool replace) override;
    bool dropProcedure(const QString& name) override;
    void rename(const tsql::TableInfo& table, const QString& column, const QString& name) override;
    void rollback() override;
    void savepoint(const QString& name) override;
    void rollbackTo(const QString& name) override;

protected:
    void open(engine::Query& query, const QString& sql, const QVariantList& parameters) override;

private:
    // Runs work under a savepoint of its own when a transaction is open.
    template <typename Work> auto alone(Work work) -> decltype(work());
    // The sequence of the table's identity column, as a text of SQL.
    static QString sequenceOf(const tsql::TableInfo& table, const tsql::ColumnInfo& column);

    bool proceduresTableSeen_ = false;
    // The statements that change the session's temporary tables, which the schema is read again
    // after.
    QSet<QString> sessionTableChanges_;
};

} // namespace appserver
