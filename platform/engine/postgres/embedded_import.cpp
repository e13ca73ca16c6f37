#include "engine/postgres/embedded_import.h"

#include "engine/detail/backup_checks.h"
#include "engine/engine_error.h"
#include "engine/postgres/embedded_ddl.h"
#include "engine/postgres/errors.h"
#include "engine/sqlite/admin_support.h"
#include "engine/sqlite/collation.h"
#include "engine/sqlite/image_vfs.h"

namespace engine::postgres {
namespace {

using sqlite::Database;
using sqlite::Statement;

struct Table {
    QString name; // as the embedded engine keeps it
    QString sql;
    QStringList references; // the tables its foreign keys refer to
};

QString sqliteQuoted(const QString& name) {
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

QList<Table> tablesOf(const Database& image) {
    QList<Table> tables;
    const Statement list(
        image.get(), QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'table' "
                                    "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    while (list.step()) {
        Table table{list.text(0), list.text(1), {}};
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
        const auto ready = std::find_if(tables.begin(), tables.end(), [&](const Table& table) {
            return std::ranges::all_of(table.references, [&](const QString& parent) {
                return parent.compare(table.name, Qt::CaseInsensitive) == 0 ||
                       made.contains(parent, Qt::CaseInsensitive) ||
                       std::ranges::none_of(tables, [&](const Table& t) {
                           return t.name.compare(parent, Qt::CaseInsensitive) == 0;
                       });
            });
        });
        if (ready == tables.end())
            throw EngineError(ErrorCode::StatementFailed,
                              u"The tables of the backup refer to each other in a circle ("_qs +
                                  tables.first().name +
                                  u"...): they cannot be restored on "
                                  u"PostgreSQL."_qs);
        made.append(ready->name);
        ordered.append(*ready);
        tables.erase(ready);
    }
    return ordered;
}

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
        line += "\\\\x" + QByteArray(static_cast<const char*>(sqlite3_column_blob(row, column)),
                                     sqlite3_column_bytes(row, column))
                              .toHex();
        break;
    default:
        appendEscaped(line,
                      QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                                 sqlite3_column_bytes(row, column)));
    }
}

void copyRows(const Database& image, const Table& table, const QString& pgName,
              const AdminConnection& target, const Deadline& deadline) {
    const Statement rows(image.get(), u"SELECT * FROM "_qs + sqliteQuoted(table.name));
    const int columns = sqlite3_column_count(rows.get());
    // A finished statement would start again at its next step.
    bool more = true;
    target.copyIn(u"COPY "_qs + pgName + u" FROM STDIN"_qs, [&] {
        QByteArray chunk;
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

QStringList otherSchema(const Database& image) {
    QStringList statements;
    const Statement list(image.get(),
                         QStringLiteral("SELECT type, sql FROM sqlite_schema WHERE type <> 'table' "
                                        "AND sql IS NOT NULL ORDER BY type = 'view', rowid"));
    while (list.step()) {
        if (list.text(0) == u"trigger")
            throw EngineError(ErrorCode::StatementFailed,
                              QStringLiteral("The backup holds triggers, which are written for the "
                                             "embedded engine and cannot be restored on "
                                             "PostgreSQL."));
        statements.append(translatedNames(list.text(1)));
    }
    return statements;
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
    for (const Table& table : tables) {
        const TranslatedTable translated = translatedTable(table.sql);
        target.exec(translated.sql);
        copyRows(image, table, translated.name, target, deadline);
    }
    for (const QString& statement : otherSchema(image))
        target.exec(statement);
    target.exec(QStringLiteral("COMMIT"));
}

} // namespace engine::postgres
