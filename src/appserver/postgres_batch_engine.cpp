#include "appserver/postgres_batch_engine.h"

#include "appserver/client_sql.h"
#include "appserver/client_sql_postgres.h"
#include "appserver/statement_savepoint.h"
#include "engine/query.h"
#include "engine/tsql/postgres_functions.h"
#include "engine/tsql/postgres_writer.h"
#include "engine/tsql/writer.h"

#include <QHash>

namespace appserver {
namespace {

using tsql::quotedName;
using tsql::quotedText;

// Of the statements that change the session's temporary tables.
constexpr qsizetype kKeptStatements = 256;

// A statement with its parameters numbered from ?1 on, in the order of their first use, and
// only the values it uses: PostgreSQL must find a type for every parameter it is sent, and a
// batch sends all its variables to each statement.
struct BoundStatement {
    QString sql;
    QVariantList parameters;
};

BoundStatement bound(const QString& sql, const QVariantList& values) {
    BoundStatement b;
    QHash<int, int> numbers;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?' && i + 1 < sql.size() && sql[i + 1].isDigit()) {
            qsizetype end = i + 1;
            while (end < sql.size() && sql[end].isDigit())
                ++end;
            const int number = QStringView(sql).mid(i + 1, end - i - 1).toInt();
            if (!numbers.contains(number)) {
                numbers.insert(number, int(numbers.size()) + 1);
                b.parameters << values.value(number - 1);
            }
            b.sql += u'?' + QString::number(numbers.value(number));
            i = end - 1;
            continue;
        }
        b.sql += c;
    }
    return b;
}

} // namespace

// A whole transaction that ended with a statement may have made temporary tables, which the
// schema then shows no more.
template <typename Work> auto PostgresBatchEngine::alone(Work work) -> decltype(work()) {
    return runAlone(connection(), true, work, [this] { clientSql().forgetSchema(); });
}

QStringList PostgresBatchEngine::write(const tsql::Statement& statement) {
    QStringList sql = tsql::writePostgres(statement);
    if (statement.changesSessionTablesOnly()) {
        if (sessionTableChanges_.size() >= kKeptStatements)
            sessionTableChanges_.clear();
        sessionTableChanges_.unite(QSet<QString>(sql.cbegin(), sql.cend()));
    }
    // An identity given under IDENTITY_INSERT moves the table's identity on past it, as SQL
    // Server's does when the value is above the current one.
    const auto* insert = std::get_if<tsql::InsertStatement>(&statement.body);
    const tsql::TableInfo* table = insert ? schema().table(insert->table.constLast()) : nullptr;
    if (!table)
        return sql;
    for (const tsql::ColumnInfo& c : table->columns) {
        if (!c.identity || !insert->columns.contains(c.name, Qt::CaseInsensitive))
            continue;
        sql << u"SELECT pg_catalog.setval(s.seq, x.m) FROM (SELECT "_qs + sequenceOf(*table, c) +
                   u" AS seq) AS s, (SELECT max("_qs + quotedName(c.name) + u") AS m FROM "_qs +
                   quotedName(table->name) +
                   u") AS x WHERE x.m >= coalesce(pg_catalog.pg_sequence_last_value(s.seq), "
                   u"(SELECT q.seqstart FROM pg_catalog.pg_sequence AS q WHERE q.seqrelid = "
                   u"s.seq))"_qs;
    }
    return sql;
}

qint64 PostgresBatchEngine::execute(const QString& sql, const QVariantList& parameters) {
    const BoundStatement b = bound(sql, parameters);
    const qint64 rows = alone([&] { return SessionBatchEngine::execute(b.sql, b.parameters); });
    if (sessionTableChanges_.contains(sql))
        clientSql().forgetSchema();
    return rows;
}

void PostgresBatchEngine::open(engine::Query& query, const QString& sql,
                               const QVariantList& parameters) {
    const BoundStatement b = bound(sql, parameters);
    alone([&] { SessionBatchEngine::open(query, b.sql, b.parameters); });
}

QString PostgresBatchEngine::sequenceOf(const tsql::TableInfo& table,
                                        const tsql::ColumnInfo& column) {
    return u"pg_catalog.pg_get_serial_sequence("_qs + quotedText(quotedName(table.name)) +
           u", "_qs + quotedText(column.name) + u")::regclass"_qs;
}

// The sequence's last value is none until it gives its first, and again after a TRUNCATE.
tsql::BatchEngine::IdentityState PostgresBatchEngine::identity(const tsql::TableInfo& table,
                                                               const tsql::ColumnInfo& column) {
    const std::vector<QVariantList> rows =
        values(u"SELECT pg_catalog.pg_sequence_last_value("_qs + sequenceOf(table, column) +
                   u"), (SELECT max("_qs + quotedName(column.name) + u") FROM "_qs +
                   quotedName(table.name) + u')',
               {});
    const auto value = [&rows](int c) {
        const QVariant v = rows.empty() ? QVariant() : rows.front().value(c);
        return v.isNull() ? std::optional<qint64>() : std::optional<qint64>(v.toLongLong());
    };
    return {value(0), value(1)};
}

void PostgresBatchEngine::reseed(const tsql::TableInfo& table, qint64 value) {
    const tsql::ColumnInfo* column = nullptr;
    for (const tsql::ColumnInfo& c : table.columns) {
        if (c.identity)
            column = &c;
    }
    if (!column)
        return;
    const QString sequence = sequenceOf(table, *column);
    values(u"SELECT pg_catalog.setval("_qs + sequence +
               u", ?1, pg_catalog.pg_sequence_last_value("_qs + sequence + u") IS NOT NULL)"_qs,
           {value});
}

// Made through the server's login, as the translation's functions are: the login's default
// rights give the clients' group the reading and changing of it.
bool PostgresBatchEngine::makeProceduresTable() {
    if (proceduresTableSeen_)
        return false;
    const bool made = values(u"SELECT pg_catalog.to_regclass('"_qs + tsql::kFunctionSchema +
                                 u".tsql_procedures') IS NULL"_qs,
                             {})
                          .front()
                          .value(0)
                          .toBool();
    if (made)
        ensurePostgresProcedures(connection());
    proceduresTableSeen_ = true;
    return made;
}

std::optional<QString> PostgresBatchEngine::procedure(const QString& name) {
    makeProceduresTable();
    const std::vector<QVariantList> rows =
        values(u"SELECT definition FROM "_qs + tsql::kFunctionSchema +
                   u".tsql_procedures WHERE lower(name) = lower(?1::text)"_qs,
               {name});
    return rows.empty() ? std::nullopt : std::optional<QString>(rows.front().value(0).toString());
}

bool PostgresBatchEngine::storeProcedure(const QString& name, const QString& definition,
                                         bool replace) {
    makeProceduresTable();
    const QString table = tsql::kFunctionSchema + u".tsql_procedures"_qs;
    if (replace)
        return execute(u"UPDATE "_qs + table +
                           u" SET definition = ?2::text WHERE lower(name) = lower(?1::text)"_qs,
                       {name, definition}) > 0;
    return execute(u"INSERT INTO "_qs + table +
                       u" (name, definition) SELECT ?1::text, ?2::text WHERE NOT EXISTS (SELECT "
                       u"1 FROM "_qs +
                       table + u" WHERE lower(name) = lower(?1::text))"_qs,
                   {name, definition}) > 0;
}

bool PostgresBatchEngine::dropProcedure(const QString& name) {
    makeProceduresTable();
    return execute(u"DELETE FROM "_qs + tsql::kFunctionSchema +
                       u".tsql_procedures WHERE lower(name) = lower(?1::text)"_qs,
                   {name}) > 0;
}

// The other sessions learn of the new name from the schema's version.
void PostgresBatchEngine::rename(const tsql::TableInfo& table, const QString& column,
                                 const QString& name) {
    SessionBatchEngine::rename(table, column, name);
    execute(tsql::schemaVersionRaise(), {});
}

// A savepoint of the client's own outlives the statement's, which it must not be nested in.
void PostgresBatchEngine::savepoint(const QString& name) {
    SessionBatchEngine::execute(u"SAVEPOINT "_qs + quotedName(name), {});
}

// What is undone may have made or dropped temporary tables, which the schema then shows no
// more.
void PostgresBatchEngine::rollbackTo(const QString& name) {
    SessionBatchEngine::execute(u"ROLLBACK TO SAVEPOINT "_qs + quotedName(name), {});
    clientSql().forgetSchema();
}

void PostgresBatchEngine::rollback() {
    SessionBatchEngine::rollback();
    clientSql().forgetSchema();
}

} // namespace appserver
