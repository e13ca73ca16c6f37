#include "engine/postgres/embedded_import.h"

#include "engine/detail/backup_checks.h"
#include "engine/engine_error.h"
#include "engine/postgres/embedded_ddl.h"
#include "engine/postgres/errors.h"
#include "engine/sqlite/admin_support.h"
#include "engine/sqlite/collation.h"
#include "engine/sqlite/image_vfs.h"
#include "engine/tsql/postgres_functions.h"
#include "engine/tsql/postgres_writer.h"
#include "engine/tsql/script.h"

namespace engine::postgres {
namespace {

using sqlite::Database;
using sqlite::Statement;

struct Table {
    QString name;           // as the embedded engine keeps it
    QStringList references; // the tables its foreign keys refer to
};

// For queries on the backup only; statements for PostgreSQL use the name that the translation
// returns.
QString sqliteQuoted(const QString& name) {
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

QList<Table> tablesOf(const Database& image) {
    QList<Table> tables;
    const Statement list(
        image.get(), QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' "
                                    "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    while (list.step()) {
        Table table{list.text(0), {}};
        const Statement keys(
            image.get(),
            QStringLiteral("SELECT DISTINCT \"table\" FROM pragma_foreign_key_list(?1)"));
        keys.bind(1, table.name);
        while (keys.step())
            table.references.append(keys.text(0));
        tables.append(table);
    }
    return tables;
}

// The tables in an order in which each comes after the tables that it refers to (a table that
// refers to itself is made whole by one COPY, which the server checks at its end).
QList<Table> parentsFirst(QList<Table> tables) {
    QList<Table> ordered;
    QStringList made;
    while (!tables.isEmpty()) {
        // A table is ready when each parent is the table itself, already placed, or not in the
        // backup at all. If orders refers to customers, the first round takes customers and the
        // second orders.
        const auto ready = std::find_if(tables.begin(), tables.end(), [&](const Table& table) {
            return std::ranges::all_of(table.references, [&](const QString& parent) {
                return parent.compare(table.name, Qt::CaseInsensitive) == 0 ||
                       made.contains(parent, Qt::CaseInsensitive) ||
                       std::ranges::none_of(tables, [&](const Table& t) {
                           return t.name.compare(parent, Qt::CaseInsensitive) == 0;
                       });
            });
        });
        // Each round removes one table, so the loop ends; when none is ready, the rest contains a
        // circle.
        if (ready == tables.end())
            throw EngineError(ErrorCode::StatementFailed,
                              u"The tables of the backup refer to each other in a circle ("_qs +
                                  tables.first().name +
                                  u"...): they cannot be restored on "
                                  u"PostgreSQL."_qs);
        // The table is copied out before erase, which invalidates ready.
        made.append(ready->name);
        ordered.append(*ready);
        tables.erase(ready);
    }
    return ordered;
}

// In COPY's text a tab separates columns and a line break ends the row, so both must be escaped
// within a value. Doubling the backslash keeps a text that reads \N from arriving as null.
void appendEscaped(QByteArray& line, const QByteArray& text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            line += c;
        }
    }
}

// One value of the row in COPY's text format.
void appendValue(QByteArray& line, sqlite3_stmt* row, int column) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
        line += "\\N";
        break;
    case SQLITE_BLOB:
        // COPY reads the two backslashes as one, so the bytes 0a 1b are written \\x0a1b and reach
        // bytea as \x0a1b.
        line += "\\\\x" + QByteArray(static_cast<const char*>(sqlite3_column_blob(row, column)),
                                     sqlite3_column_bytes(row, column))
                              .toHex();
        break;
    default:
        // Numbers come this way too, since SQLite converts them to text on request; a boolean
        // column accepts the resulting 0 or 1.
        appendEscaped(line,
                      QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                                 sqlite3_column_bytes(row, column)));
    }
}

// COPY names no columns, so values must come in the table's own order; SELECT * gives it, as both
// tables stem from the same definition.
void copyRows(const Database& image, const Table& table, const QString& pgName,
              const AdminConnection& target, const Deadline& deadline) {
    const Statement rows(image.get(), u"SELECT * FROM "_qs + sqliteQuoted(table.name));
    const int columns = sqlite3_column_count(rows.get());
    // A finished statement would start again at its next step.
    bool more = true;
    target.copyIn(u"COPY "_qs + pgName + u" FROM STDIN"_qs, [&] {
        QByteArray chunk;
        // The size is tested before each row, so a chunk passes 1 MiB by at most one row. Once the
        // rows have run out the chunk is empty, the only sign of the end given here.
        while (chunk.size() < (1 << 20) && (more = more && rows.step())) {
            for (int column = 0; column < columns; ++column) {
                if (column > 0)
                    chunk += '\t';
                appendValue(chunk, rows.get(), column);
            }
            chunk += '\n';
        }
        if (deadline.expired())
            throwTimeout();
        return chunk;
    });
}

// The views, each from the text that made it; a trigger is written for the embedded engine only.
QStringList viewsOf(const Database& image) {
    QStringList views;
    const Statement list(image.get(),
                         QStringLiteral("SELECT type, name, sql FROM sqlite_schema WHERE type IN "
                                        "('view', 'trigger') ORDER BY rowid"));
    while (list.step()) {
        if (list.text(0) == u"trigger")
            throw EngineError(ErrorCode::StatementFailed,
                              QStringLiteral("The backup holds triggers, which are written for the "
                                             "embedded engine and cannot be restored on "
                                             "PostgreSQL."));
        views << rebuiltView(list.text(1), list.text(2));
    }
    return views;
}

// A statement of SQL Server's dialect as PostgreSQL's statements, with the schema it leaves.
QStringList forPostgres(const QString& sql, const QString& object, tsql::Schema& schema) {
    try {
        return tsql::translateScript(sql, schema, tsql::TargetEngine::Postgres, &schema).statements;
    } catch (const os::Error& e) {
        throw EngineError(ErrorCode::StatementFailed,
                          u"The backup cannot be restored on PostgreSQL: "_qs + object +
                              u" cannot be translated: "_qs + e.message());
    }
}

// The translator keeps SQL Server's collation in the comparisons it writes. The columns get the
// database's case-insensitive collation too, as they had it on the embedded engine, so that their
// keys, and the server's own statements on them (a counter's name, a user's code), ignore letter
// case there as well.
QString withCollatedColumns(QString createTable, const RebuiltTable& rebuilt,
                            const tsql::TableInfo& table) {
    for (const QString& name : rebuilt.collated) {
        const tsql::ColumnInfo* column = table.column(name);
        const QString written =
            tsql::quotedName(column->name) + u' ' + tsql::postgresColumnType(column->type);
        const qsizetype at = createTable.indexOf(written);
        if (at < 0)
            throw EngineError(ErrorCode::StatementFailed,
                              u"The column "_qs + table.name + u'.' + name +
                                  u" was not written as expected for PostgreSQL."_qs);
        // A collation the writer gave the column stays.
        if (!QStringView(createTable).mid(at + written.size()).startsWith(u" COLLATE "))
            createTable.insert(at + written.size(), u" COLLATE chinese_prc_ci_as"_qs);
    }
    return createTable;
}

// The identity goes on from the last value that the embedded engine gave.
void continueIdentity(const Database& image, const QString& table, const QString& column,
                      const AdminConnection& target) {
    const Statement last(image.get(),
                         QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?1"));
    last.bind(1, table);
    if (last.step() && sqlite3_column_int64(last.get(), 0) >= 1)
        target.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), $3)"),
                    {tsql::quotedName(postgresName(table)), column, last.text(0)});
}

} // namespace

void importEmbeddedBackup(const QString& path, const QString& disk, const AdminConnection& target,
                          const Deadline& deadline) {
    const Database image(path, SQLITE_OPEN_READONLY, sqlite::imageVfsName());
    const QString problems = sqlite::integrityProblems(image, deadline);
    if (!problems.isEmpty())
        throw EngineError(ErrorCode::BackupUnreadable, backupDamaged(disk) + problems);
    const QList<Table> tables = parentsFirst(tablesOf(image));
    target.exec(QStringLiteral("BEGIN"));
    // The functions that the translated definitions call, before the first of them.
    target.execScript(tsql::functionsScript());
    tsql::Schema made;
    std::vector<RebuiltTable> rebuilt;
    for (const Table& table : tables) {
        rebuilt.push_back(rebuiltTable(image, table.name));
        QStringList statements =
            forPostgres(rebuilt.back().sql, u"the table "_qs + table.name, made);
        statements.first() = withCollatedColumns(statements.first(), rebuilt.back(),
                                                 *made.table(postgresName(table.name)));
        for (const QString& statement : std::as_const(statements))
            target.exec(statement);
    }
    for (size_t i = 0; i < rebuilt.size(); ++i) {
        const QString& name = tables.at(qsizetype(i)).name;
        copyRows(image, tables.at(qsizetype(i)), tsql::quotedName(postgresName(name)), target,
                 deadline);
        if (!rebuilt[i].identity.isEmpty())
            continueIdentity(image, name, rebuilt[i].identity, target);
        for (const QString& index : rebuiltIndexes(image, name))
            for (const QString& statement : forPostgres(index, u"an index of "_qs + name, made))
                target.exec(statement);
    }
    for (const QString& view : viewsOf(image))
        for (const QString& statement : forPostgres(view, u"a view"_qs, made))
            target.exec(statement);
    target.exec(QStringLiteral("COMMIT"));
}

} // namespace engine::postgres
