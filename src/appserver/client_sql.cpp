#include "appserver/client_sql.h"

#include "appserver/catalog_rows.h"
#include "appserver/client_sql_postgres.h"
#include "appserver/postgres_batch_engine.h"
#include "engine/connection_string.h"
#include "engine/deadline.h"
#include "engine/query.h"
#include "engine/tsql/batch_reader.h"
#include "engine/tsql/postgres_functions.h"
#include "engine/tsql/postgres_messages.h"
#include "engine/tsql/sql_type.h"
#include "engine/tsql/sqlite_writer.h"
#include "engine/tsql/writer.h"

#include <QRegularExpression>

namespace appserver {
namespace {

constexpr qsizetype kKeptTranslations = 256;

bool onPostgres(const engine::Connection& connection) {
    return engine::ConnectionString::parse(connection.connectionString())
               .value(QStringLiteral("Provider"))
               .compare(u"PostgreSQL", Qt::CaseInsensitive) == 0;
}

// The indexes made by CREATE UNIQUE INDEX on the tables of the embedded engine's database: its
// failures name a duplicate's columns, not the index that found it.
void addUniqueIndexes(engine::Connection& connection, tsql::Schema& schema) {
    engine::Query query(connection);
    query.setCursorType(engine::Query::CursorType::Static);
    query.setSql(QStringLiteral(
        "SELECT m.name, i.name, c.name FROM sqlite_schema AS m, pragma_index_list(m.name) AS i, "
        "pragma_index_info(i.name) AS c WHERE m.type = 'table' AND i.\"unique\" AND i.origin = "
        "'c' ORDER BY 1, 2, c.seqno"));
    QString table;
    tsql::UniqueIndexInfo index;
    const auto flush = [&] {
        if (!index.name.isEmpty())
            schema.addUniqueIndex(table, std::move(index));
        index = tsql::UniqueIndexInfo();
    };
    for (query.open(); !query.eof(); query.next()) {
        if (query.value(0).toString() != table || query.value(1).toString() != index.name) {
            flush();
            table = query.value(0).toString();
            index.name = query.value(1).toString();
        }
        index.columns << query.value(2).toString();
    }
    flush();
}

// The tables and views of the embedded engine's database with their columns' declared types;
// an INTEGER PRIMARY KEY of a table declared with AUTOINCREMENT is its identity.
std::unique_ptr<tsql::Schema> readSqliteSchema(engine::Connection& connection) {
    engine::Query query(connection);
    query.setCursorType(engine::Query::CursorType::Static);
    // The session's temporary tables too, whose names start with #.
    query.setSql(QStringLiteral(
        "SELECT m.name, m.type, m.sql, p.name, p.type, p.\"notnull\", p.pk, p.cid "
        "FROM sqlite_schema AS m, pragma_table_info(m.name, 'main') AS p "
        "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "AND m.name <> 'tsql_procedures' "
        "UNION ALL SELECT m.name, m.type, m.sql, p.name, p.type, p.\"notnull\", p.pk, p.cid "
        "FROM sqlite_temp_schema AS m, pragma_table_info(m.name, 'temp') AS p "
        "WHERE m.type IN ('table', 'view') "
        "ORDER BY 1, 8"));
    std::unique_ptr<tsql::Schema> schema =
        schemaOfRows(query, u"view"_qs, [](const engine::Query& row) {
            tsql::ColumnInfo column;
            column.name = row.value(3).toString();
            column.type = tsql::typeOfDeclaration(row.value(4).toString());
            column.notNull = row.value(5).toInt() != 0 || row.value(6).toInt() > 0;
            column.primaryKey = row.value(6).toInt() > 0;
            column.identity =
                row.value(6).toInt() == 1 &&
                row.value(4).toString().compare(u"INTEGER", Qt::CaseInsensitive) == 0 &&
                row.value(2).toString().contains(u"AUTOINCREMENT", Qt::CaseInsensitive);
            if (column.identity)
                column.identitySeed = tsql::notedIdentitySeed(row.value(2).toString());
            return column;
        });
    addUniqueIndexes(connection, *schema);
    return schema;
}

} // namespace

ClientSqlDialect clientSqlDialect(const os::InstallSettings& install) {
    const QString value = install.value(QStringLiteral("ClientSqlDialect")).trimmed();
    return value.compare(u"native", Qt::CaseInsensitive) == 0 ? ClientSqlDialect::Native
                                                              : ClientSqlDialect::Tsql;
}

ClientSql::ClientSql(engine::Connection& connection, ClientSqlDialect dialect)
    : connection_(connection)
    , dialect_(dialect)
    , versionQuery_(connection) {}

// The global temporary tables the session made end with it, after the transaction it left open,
// which ends with it too.
ClientSql::~ClientSql() {
    if (batchSession_.globalTables.isEmpty())
        return;
    try {
        if (connection_.inTransaction())
            connection_.rollback();
        // The other sessions on PostgreSQL learn of it from the schema's version, raised in the
        // same transaction: none finds the table gone while its schema still holds it.
        connection_.beginTransaction();
        for (const QString& table : std::as_const(batchSession_.globalTables))
            connection_.execute(u"DROP TABLE IF EXISTS "_qs + tsql::quotedName(table));
        if (postgres_)
            connection_.execute(tsql::schemaVersionRaise());
        connection_.commit();
    } catch (const os::Error&) {
        // The connection is gone; a table left stays until an administrator drops it.
    }
}

QString ClientSql::forQuery(const QString& text) {
    if (dialect_ == ClientSqlDialect::Native)
        return text;
    const Translation& t = translated(text);
    if (t.count > 1)
        throw tsql::SqlError(tsql::ErrorNumber::NotSupported,
                             u"Several statements in one command text of a provider are not "
                             u"supported by the server's SQL translation."_qs);
    return t.statements.join(u";\n"_qs);
}

QString ClientSql::forExecution(const QString& text) {
    if (dialect_ == ClientSqlDialect::Native)
        return text;
    return translated(text).statements.join(u";\n"_qs);
}

bool ClientSql::isBatch(const QString& text) {
    if (dialect_ == ClientSqlDialect::Native)
        return false;
    noteEngine();
    forgetLostTransaction();
    if (batchSession_.tranCount > 0)
        return true;
    if (translations_.contains(text))
        return false;
    if (const auto found = batchTexts_.constFind(text); found != batchTexts_.cend())
        return found.value();
    tsql::StatementReader reader(text);
    const tsql::BatchFlow flow = tsql::readBatch(reader);
    // An empty text is no batch: it fails as an empty statement on every path.
    const bool batch = !flow.steps.empty() && !flow.isPlainStatement();
    if (batchTexts_.size() >= kKeptTranslations)
        batchTexts_.clear();
    batchTexts_.insert(text, batch);
    return batch;
}

tsql::BatchOutcome ClientSql::runBatch(const QString& text, int timeoutSeconds,
                                       bool keepFirstResult) {
    noteEngine();
    batchEngine_->prepare(timeoutSeconds, keepFirstResult);
    forgetLostTransaction();
    const engine::Deadline deadline = engine::Deadline::in(timeoutSeconds);
    tsql::BatchInterpreter interpreter(*batchEngine_, batchSession_,
                                       [&deadline] { return deadline.expired(); });
    tsql::BatchOutcome outcome = interpreter.run(text);
    forgetLostTransaction();
    messages_ << outcome.messages;
    return outcome;
}

// A transaction the engine ended on its own (a lost connection, a failure that undoes the whole
// transaction) is no longer counted, nor the temporary tables it made.
void ClientSql::forgetLostTransaction() {
    if (batchSession_.tranCount > 0 && !connection_.inTransaction()) {
        forgetSchema();
        batchSession_.tranCount = 0;
        batchSession_.transactionName.clear();
        batchSession_.savepoints.clear();
    }
}

// The embedded engine undoes a failed statement alone on its own.
bool ClientSql::needsStatementSavepoint() {
    if (dialect_ == ClientSqlDialect::Native || !connection_.inTransaction())
        return false;
    noteEngine();
    return postgres_;
}

std::unique_ptr<engine::Query> ClientSql::takeFirstResult() {
    return batchEngine_ ? batchEngine_->takeFirstResult() : nullptr;
}

std::optional<tsql::ServerMessage> ClientSql::serverMessage(const os::Error& error,
                                                            const QString& text) const {
    if (dialect_ == ClientSqlDialect::Native || !schema_)
        return std::nullopt;
    // The statement's first word, after any comments.
    static const QRegularExpression firstWord(
        QStringLiteral(R"(^(?:\s|--[^\n]*|/\*.*?\*/)*([A-Za-z]+))"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString verb = firstWord.match(text).captured(1);
    if (const auto* failure = dynamic_cast<const engine::EngineError*>(&error);
        failure && !failure->sqlState().isEmpty())
        return tsql::sqlServerMessage(
            tsql::PostgresFailure{failure->sqlState(), failure->message(), failure->table()}, verb,
            *schema_);
    return tsql::sqlServerMessage(error.message(), verb, *schema_);
}

QString ClientSql::message(const os::Error& error, const QString& text) const {
    const std::optional<tsql::ServerMessage> words = serverMessage(error, text);
    return words ? words->text : error.message();
}

void ClientSql::rethrow(const engine::EngineError& error, const QString& text) const {
    if (const std::optional<tsql::ServerMessage> words = serverMessage(error, text))
        throw tsql::SqlError(words->number, words->text);
    throw;
}

// What is kept for the engine goes when the connection is told of another database.
void ClientSql::noteEngine() {
    if (connection_.connectionString() == connectionString_ && batchEngine_)
        return;
    connectionString_ = connection_.connectionString();
    postgres_ = onPostgres(connection_);
    versionQuery_.close();
    if (postgres_)
        versionQuery_.setSql(tsql::schemaVersionQuery());
    schema_.reset();
    translations_.clear();
    batchTexts_.clear();
    batchEngine_ = postgres_ ? std::make_unique<PostgresBatchEngine>(connection_, *this)
                             : std::make_unique<SessionBatchEngine>(connection_, *this);
    // A database of an older server gets the functions of this one on its first session.
    if (postgres_)
        ensurePostgresFunctions(connection_);
}

ClientSql::Translation ClientSql::translated(const QString& text) {
    noteEngine();
    const tsql::Schema& current = schema();
    auto found = translations_.constFind(text);
    if (found == translations_.cend()) {
        const tsql::TargetEngine engine =
            postgres_ ? tsql::TargetEngine::Postgres : tsql::TargetEngine::Sqlite;
        Translation t;
        try {
            t = tsql::translateScript(text, current, engine);
        } catch (const tsql::SqlError& e) {
            // A table or column that another program made since this session last read from the
            // database is not in the schema yet: the stamp moves only once the session reads
            // again.
            if (e.number() != tsql::ErrorNumber::InvalidObjectName &&
                e.number() != tsql::ErrorNumber::InvalidColumnName)
                throw;
            t = tsql::translateScript(text, readSchema(), engine);
        }
        if (translations_.size() >= kKeptTranslations)
            translations_.clear();
        found = translations_.insert(text, t);
    }
    // The statements run next; the schema is read again after them.
    if (found->changesSessionTables)
        forgetSchema();
    return found.value();
}

// The table of stored procedures is made with the first schema a session reads, so that
// OBJECT_ID and sysobjects find procedures in any database.
const tsql::Schema& ClientSql::schema() {
    const bool changed = schemaChanged();
    if (!schema_ || changed)
        readSchema();
    return *schema_;
}

const tsql::Schema& ClientSql::readSchema() {
    translations_.clear();
    if (batchEngine_->makeProceduresTable())
        schemaChanged();
    schema_ = postgres_ ? readPostgresSchema(connection_) : readSqliteSchema(connection_);
    ++schemaReads_;
    return *schema_;
}

// Whether the schema may have changed since the last look, which it remembers: the embedded
// engine's connection tells by its stamp, PostgreSQL by the counter that translated definitions
// raise (a change made in PostgreSQL's own dialect is seen by the sessions that begin after it)
// and by the session's own changes of its temporary tables.
bool ClientSql::schemaChanged() {
    if (!postgres_) {
        const engine::SchemaStamp stamp = connection_.schemaStamp();
        return std::exchange(schemaStamp_, stamp) != stamp;
    }
    const bool sessionTables = std::exchange(sessionTablesChanged_, false);
    if (!versionQuery_.prepared())
        versionQuery_.setPrepared(true);
    versionQuery_.open();
    const qint64 version = versionQuery_.eof() ? 0 : versionQuery_.asInteger(0);
    versionQuery_.close();
    return std::exchange(postgresSchemaVersion_, version) != version || sessionTables;
}

} // namespace appserver
