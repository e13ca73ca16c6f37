// The engine a client's batches run on: the instance's connection, with the schema and the
// writer that ClientSql keeps for it. The first result a batch gives stays open for a provider's
// fetch; the others are read and dropped, as a client that reads one result meets them. This is
// the embedded engine's; PostgresBatchEngine changes what PostgreSQL spells otherwise. Used by the
// instance's thread.
#pragma once

#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "engine/tsql/batch_engine.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace appserver {

class ClientSql;

class SessionBatchEngine : public tsql::BatchEngine {
public:
    SessionBatchEngine(engine::Connection& connection, ClientSql& clientSql);
    ~SessionBatchEngine() override;

    // Before each batch: the time limit of each of its statements, and whether its first result
    // is kept for a fetch.
    void prepare(int timeoutSeconds, bool keepFirstResult);
    // The first result of the batch run last, open on its first row; null when it gave none or
    // none was to be kept.
    std::unique_ptr<engine::Query> takeFirstResult() { return std::move(firstResult_); }
    // Makes the database's table of stored procedures unless it has one; true when it made it.
    virtual bool makeProceduresTable();

    const tsql::Schema& schema() override;
    qint64 schemaVersion() override;
    QStringList write(const tsql::Statement& statement) override;
    qint64 execute(const QString& sql, const QVariantList& parameters) override;
    std::vector<QVariantList> values(const QString& sql, const QVariantList& parameters) override;
    qint64 result(const QString& sql, const QVariantList& parameters) override;
    IdentityState identity(const tsql::TableInfo& table, const tsql::ColumnInfo& column) override;
    void reseed(const tsql::TableInfo& table, qint64 value) override;
    std::optional<QString> procedure(const QString& name) override;
    bool storeProcedure(const QString& name, const QString& definition, bool replace) override;
    bool dropProcedure(const QString& name) override;
    qint64 textResult(const QString& column, const QStringList& rows) override;
    void rename(const tsql::TableInfo& table, const QString& column, const QString& name) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void savepoint(const QString& name) override;
    void rollbackTo(const QString& name) override;

protected:
    // Runs work, throwing an engine's failure again in SQL Server's words where it has them.
    template <typename Work>
    auto translatingErrors(const QString& sql, Work work) -> decltype(work()) {
        try {
            return work();
        } catch (const engine::EngineError& e) {
            rethrow(e, sql);
        }
    }
    // Call inside the catch block of error.
    [[noreturn]] void rethrow(const engine::EngineError& error, const QString& sql);
    // Opens query on sql with the parameters, on its first row.
    virtual void open(engine::Query& query, const QString& sql, const QVariantList& parameters);
    engine::Connection& connection() { return connection_; }
    ClientSql& clientSql() { return clientSql_; }

private:
    // The query of sql, open on its first row, a query of its own.
    std::unique_ptr<engine::Query> opened(const QString& sql, const QVariantList& parameters);
    // The query of sql, open on its first row, kept for the next run of the same text while the
    // schema stays as it is, so that a statement a loop runs again is compiled once; the caller
    // closes it.
    engine::Query& reused(const QString& sql, const QVariantList& parameters);

    engine::Connection& connection_;
    ClientSql& clientSql_;
    int timeoutSeconds_ = engine::Connection::kDefaultCommandTimeout;
    bool keepFirstResult_ = false;
    std::unique_ptr<engine::Query> firstResult_;
    // By text, while the schema stays at keptVersion_.
    std::unordered_map<QString, std::unique_ptr<engine::Query>> kept_;
    qint64 keptVersion_ = -1;
};

} // namespace appserver
