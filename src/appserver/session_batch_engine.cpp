#include "appserver/session_batch_engine.h"

#include "appserver/client_sql.h"
#include "engine/command.h"
#include "engine/tsql/sqlite_writer.h"
#include "engine/tsql/writer.h"

namespace appserver {

using tsql::quotedName;

namespace {

// Of the queries kept for the session.
constexpr size_t kKeptQueries = 256;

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

void SessionBatchEngine::rethrow(const engine::EngineError& error, const QString& sql) {
    clientSql_.rethrow(error, sql);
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

void SessionBatchEngine::open(engine::Query& query, const QString& sql,
                              const QVariantList& parameters) {
    if (query.sql() != sql)
        query.setSql(sql);
    query.setParameters(parameters);
    query.open();
}

std::unique_ptr<engine::Query> SessionBatchEngine::opened(const QString& sql,
                                                          const QVariantList& parameters) {
    auto query = std::make_unique<engine::Query>(connection_);
    query->setCursorType(engine::Query::CursorType::Static);
    query->setCommandTimeout(timeoutSeconds_);
    translatingErrors(sql, [&] { open(*query, sql, parameters); });
    return query;
}

// A kept query that fails goes, with what its engine kept of it; one whose result's columns
// changed under it (PostgreSQL's "cached plan must not change result type", after a change of
// the schema that the version did not show) is compiled again once.
engine::Query& SessionBatchEngine::reused(const QString& sql, const QVariantList& parameters) {
    const qint64 version = clientSql_.lastSchemaVersion();
    if (version != keptVersion_ || kept_.size() >= kKeptQueries) {
        kept_.clear();
        keptVersion_ = version;
    }
    for (bool again = false;; again = true) {
        std::unique_ptr<engine::Query>& query = kept_[sql];
        const bool compiled = !query;
        if (compiled) {
            query = std::make_unique<engine::Query>(connection_);
            query->setCursorType(engine::Query::CursorType::Static);
            query->setPrepared(true);
        }
        query->setCommandTimeout(timeoutSeconds_);
        try {
            open(*query, sql, parameters);
            return *query;
        } catch (const engine::EngineError& e) {
            kept_.erase(sql);
            if (compiled || again || e.sqlState() != "0A000")
                rethrow(e, sql);
        } catch (const os::Error&) {
            kept_.erase(sql);
            throw;
        }
    }
}

std::vector<QVariantList> SessionBatchEngine::values(const QString& sql,
                                                     const QVariantList& parameters) {
    engine::Query& query = reused(sql, parameters);
    std::vector<QVariantList> rows;
    for (; !query.eof(); query.next()) {
        QVariantList row;
        for (int c = 0; c < query.fieldCount(); ++c)
            row << query.value(c);
        rows.push_back(row);
    }
    query.close();
    return rows;
}

// Read at its open, as a Static query's rows are: the kept result is run once, and stays on its
// first row for the fetch.
qint64 SessionBatchEngine::result(const QString& sql, const QVariantList& parameters) {
    if (keepFirstResult_ && !firstResult_) {
        firstResult_ = opened(sql, parameters);
        return firstResult_->rowsInHand();
    }
    engine::Query& query = reused(sql, parameters);
    const qint64 rows = query.rowsInHand();
    query.close();
    return rows;
}

namespace {

// The engine keeps a table's last identity in the sqlite_sequence of the table's schema, from its
// first row on: a session's temporary table (#t) in temp's, which hides main's from a name
// without its schema once the session has one.
QString sequenceTable(const tsql::TableInfo& table) {
    const bool temporary = table.name.startsWith(u'#') && !table.name.startsWith(u"##");
    return temporary ? u"temp.sqlite_sequence"_qs : u"main.sqlite_sequence"_qs;
}

} // namespace

tsql::BatchEngine::IdentityState SessionBatchEngine::identity(const tsql::TableInfo& table,
                                                              const tsql::ColumnInfo& column) {
    const auto single = [](const std::vector<QVariantList>& rows) {
        return rows.empty() || rows.front().value(0).isNull()
                   ? std::optional<qint64>()
                   : std::optional<qint64>(rows.front().value(0).toLongLong());
    };
    IdentityState state;
    state.current = single(values(
        u"SELECT seq FROM "_qs + sequenceTable(table) + u" WHERE name = ?1"_qs, {table.name}));
    state.highest = single(values(
        u"SELECT max("_qs + quotedName(column.name) + u") FROM "_qs + quotedName(table.name), {}));
    return state;
}

void SessionBatchEngine::reseed(const tsql::TableInfo& table, qint64 value) {
    const QString sequence = sequenceTable(table);
    if (execute(u"UPDATE "_qs + sequence + u" SET seq = ?2 WHERE name = ?1"_qs,
                {table.name, value}) == 0)
        execute(u"INSERT INTO "_qs + sequence + u" (name, seq) VALUES (?1, ?2)"_qs,
                {table.name, value - 1});
}

// The procedures' table is a table of the server's own, which the translator's schema and the
// system views leave out.
bool SessionBatchEngine::makeProceduresTable() {
    if (!values(u"SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'tsql_procedures'"_qs,
                {})
             .empty())
        return false;
    execute(u"CREATE TABLE IF NOT EXISTS tsql_procedures (name TEXT NOT NULL PRIMARY KEY COLLATE "
            u"NOCASE, definition TEXT NOT NULL)"_qs,
            {});
    return true;
}

std::optional<QString> SessionBatchEngine::procedure(const QString& name) {
    makeProceduresTable();
    const std::vector<QVariantList> rows =
        values(u"SELECT definition FROM tsql_procedures WHERE name = ?1 COLLATE NOCASE"_qs, {name});
    return rows.empty() ? std::nullopt : std::optional<QString>(rows.front().value(0).toString());
}

bool SessionBatchEngine::storeProcedure(const QString& name, const QString& definition,
                                        bool replace) {
    makeProceduresTable();
    if (replace)
        return execute(u"UPDATE tsql_procedures SET definition = ?2 WHERE name = ?1 COLLATE "
                       u"NOCASE"_qs,
                       {name, definition}) > 0;
    return execute(u"INSERT INTO tsql_procedures (name, definition) SELECT ?1, ?2 WHERE NOT "
                   u"EXISTS (SELECT 1 FROM tsql_procedures WHERE name = ?1 COLLATE NOCASE)"_qs,
                   {name, definition}) > 0;
}

bool SessionBatchEngine::dropProcedure(const QString& name) {
    makeProceduresTable();
    return execute(u"DELETE FROM tsql_procedures WHERE name = ?1 COLLATE NOCASE"_qs, {name}) > 0;
}

// Written for either engine.
qint64 SessionBatchEngine::textResult(const QString& column, const QStringList& rows) {
    QStringList selects;
    QVariantList values;
    for (const QString& row : rows) {
        values << row;
        selects << u"SELECT CAST(?"_qs + QString::number(values.size()) + u" AS text) AS "_qs +
                       quotedName(column);
    }
    if (selects.isEmpty())
        selects << u"SELECT CAST(NULL AS text) AS "_qs + quotedName(column) + u" WHERE 1 = 0"_qs;
    return result(selects.join(u" UNION ALL "_qs), values);
}

void SessionBatchEngine::rename(const tsql::TableInfo& table, const QString& column,
                                const QString& name) {
    execute(u"ALTER TABLE "_qs + quotedName(table.name) +
                (column.isEmpty()
                     ? u" RENAME TO "_qs + quotedName(name)
                     : u" RENAME COLUMN "_qs + quotedName(column) + u" TO "_qs + quotedName(name)),
            {});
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
