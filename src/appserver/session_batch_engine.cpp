#include "appserver/session_batch_engine.h"

#include "appserver/client_sql.h"
#include "engine/command.h"
#include "engine/engine_error.h"
#include "engine/tsql/sqlite_writer.h"

namespace appserver {
namespace {

QString quotedName(const QString& name) {
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

} // namespace

SessionBatchEngine::SessionBatchEngine(engine::Connection& connection, ClientSql& clientSql)
    : connection_(connection)
    , clientSql_(clientSql) {}

SessionBatchEngine::~SessionBatchEngine() = default;

void SessionBatchEngine::prepare(int timeoutSeconds, bool keepFirstResult) {
    timeoutSeconds_ = timeoutSeconds;
    keepFirstResult_ = keepFirstResult;
    firstResult_.reset();
}

const tsql::Schema& SessionBatchEngine::schema() {
    return clientSql_.currentSchema();
}

qint64 SessionBatchEngine::schemaVersion() {
    return clientSql_.currentSchemaVersion();
}

QStringList SessionBatchEngine::write(const tsql::Statement& statement) {
    return tsql::writeSqlite(statement);
}

template <typename Work>
auto SessionBatchEngine::translatingErrors(const QString& sql, Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const engine::EngineError& e) {
        clientSql_.rethrow(e, sql);
    }
}

qint64 SessionBatchEngine::execute(const QString& sql, const QVariantList& parameters) {
    return translatingErrors(sql, [&] {
        engine::Command command(connection_);
        command.setCommandTimeout(timeoutSeconds_);
        command.setCommandText(sql);
        command.setParameters(parameters);
        return command.execute();
    });
}

std::unique_ptr<engine::Query> SessionBatchEngine::opened(const QString& sql,
                                                          const QVariantList& parameters) {
    auto query = std::make_unique<engine::Query>(connection_);
    query->setCursorType(engine::Query::CursorType::Static);
    query->setCommandTimeout(timeoutSeconds_);
    query->setSql(sql);
    query->setParameters(parameters);
    translatingErrors(sql, [&] { query->open(); });
    return query;
}

std::vector<QVariantList> SessionBatchEngine::values(const QString& sql,
                                                     const QVariantList& parameters) {
    const std::unique_ptr<engine::Query> query = opened(sql, parameters);
    std::vector<QVariantList> rows;
    for (; !query->eof(); query->next()) {
        QVariantList row;
        for (int c = 0; c < query->fieldCount(); ++c)
            row << query->value(c);
        rows.push_back(row);
    }
    return rows;
}

qint64 SessionBatchEngine::result(const QString& sql, const QVariantList& parameters) {
    qint64 rows = 0;
    for (const std::unique_ptr<engine::Query> query = opened(sql, parameters); !query->eof();
         query->next())
        ++rows;
    // The kept result is opened again, to stay on its first row for the fetch.
    if (keepFirstResult_ && !firstResult_)
        firstResult_ = opened(sql, parameters);
    return rows;
}

// The engine keeps a table's last identity in sqlite_sequence, from its first row on.
tsql::BatchEngine::IdentityState SessionBatchEngine::identity(const tsql::TableInfo& table,
                                                              const tsql::ColumnInfo& column) {
    const auto single = [](const std::vector<QVariantList>& rows) {
        return rows.empty() || rows.front().value(0).isNull()
                   ? std::optional<qint64>()
                   : std::optional<qint64>(rows.front().value(0).toLongLong());
    };
    IdentityState state;
    state.current =
        single(values(u"SELECT seq FROM sqlite_sequence WHERE name = ?1"_qs, {table.name}));
    state.highest = single(values(
        u"SELECT max("_qs + quotedName(column.name) + u") FROM "_qs + quotedName(table.name), {}));
    return state;
}

void SessionBatchEngine::reseed(const tsql::TableInfo& table, qint64 value) {
    if (execute(u"UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1"_qs, {table.name, value}) ==
        0)
        execute(u"INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)"_qs,
                {table.name, value - 1});
}

void SessionBatchEngine::begin() {
    translatingErrors(QString(), [&] { connection_.beginTransaction(); });
}

void SessionBatchEngine::commit() {
    translatingErrors(QString(), [&] { connection_.commit(); });
}

void SessionBatchEngine::rollback() {
    translatingErrors(QString(), [&] { connection_.rollback(); });
}

void SessionBatchEngine::savepoint(const QString& name) {
    execute(u"SAVEPOINT "_qs + quotedName(name), {});
}

void SessionBatchEngine::rollbackTo(const QString& name) {
    execute(u"ROLLBACK TO "_qs + quotedName(name), {});
}

} // namespace appserver
