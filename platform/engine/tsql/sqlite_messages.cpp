#include "engine/tsql/sqlite_messages.h"

#include <QRegularExpression>
#include <algorithm>

namespace tsql {
namespace {

// "t.c, t.d" as SQLite names the columns of a failed constraint: the table and the columns.
std::pair<QString, QStringList> tableAndColumns(const QString& list) {
    QString table;
    QStringList columns;
    for (const QString& item : list.split(u", "_qs)) {
        const qsizetype dot = item.indexOf(u'.');
        table = item.left(dot);
        columns << item.mid(dot + 1);
    }
    return {table, columns};
}

bool isPrimaryKey(const Schema& schema, const QString& table, const QStringList& columns) {
    const TableInfo* t = schema.table(table);
    if (!t)
        return false;
    QStringList key;
    for (const ColumnInfo& c : t->columns) {
        if (c.primaryKey)
            key << c.name.toLower();
    }
    QStringList wanted;
    for (const QString& c : columns)
        wanted << c.toLower();
    key.sort();
    wanted.sort();
    return !key.isEmpty() && key == wanted;
}

// The name of the index made by CREATE UNIQUE INDEX on exactly those columns; empty for a key's.
QString uniqueIndex(const Schema& schema, const QString& table, const QStringList& columns) {
    for (const UniqueIndexInfo& index : schema.uniqueIndexes(table)) {
        if (index.columns.size() == columns.size() &&
            std::equal(columns.begin(), columns.end(), index.columns.begin(),
                       [](const QString& a, const QString& b) {
                           return a.compare(b, Qt::CaseInsensitive) == 0;
                       }))
            return index.name;
    }
    return QString();
}

} // namespace

ServerMessage duplicateUniqueIndexRow(const QString& table, const QString& index) {
    return {2601, u"Cannot insert duplicate key row in object '%1' with unique index '%2'."_qs.arg(
                      table, index)};
}

ServerMessage duplicateKeyViolation(bool primaryKey, const QString& table) {
    return {
        2627,
        u"Violation of %1 constraint '%2_%3'. Cannot insert duplicate key in object '%3'."_qs.arg(
            primaryKey ? u"PRIMARY KEY"_qs : u"UNIQUE KEY"_qs, primaryKey ? u"PK"_qs : u"UQ"_qs,
            table)};
}

ServerMessage nullNotAllowed(const QString& column, const QString& table,
                             const QString& statement) {
    return {515, u"Cannot insert the value NULL into column '%1', table '%2'; column does not "
                 u"allow nulls. %3 fails."_qs.arg(column, table, statement)};
}

ServerMessage foreignKeyConflict(const QString& statement) {
    return {547, u"%1 statement conflicted with a FOREIGN KEY constraint."_qs.arg(statement)};
}

ServerMessage checkConflict(const QString& statement, const QString& constraint) {
    return {547, u"%1 statement conflicted with the CHECK constraint '%2'."_qs.arg(statement,
                                                                                   constraint)};
}

ServerMessage objectExists(const QString& name) {
    return {2714, u"There is already an object named '%1' in the database."_qs.arg(name)};
}

std::optional<ServerMessage> sqlServerMessage(const QString& message, const QString& verb,
                                              const Schema& schema) {
    static const QRegularExpression unique(QStringLiteral(R"(^UNIQUE constraint failed: (.+)$)"));
    static const QRegularExpression notNull(
        QStringLiteral(R"(^NOT NULL constraint failed: ([^.]+)\.(.+)$)"));
    static const QRegularExpression check(QStringLiteral(R"(^CHECK constraint failed: (.+)$)"));
    static const QRegularExpression exists(
        QStringLiteral(R"(^(?:table|view|index) (\S+) already exists$)"));
    // The functions of the translation fail in SQL Server's words already.
    static const std::pair<const char16_t*, int> functionMessages[] = {
        {u"Divide by zero error encountered.", 8134},
        {u"Conversion failed when converting the varchar value ", 245},
        {u"Arithmetic overflow error converting ", 8115},
        {u"String or binary data would be truncated.", 8152},
        {u"Syntax error converting datetime from character string.", 241},
        {u"The conversion of char data type to smalldatetime data type", 296},
        {u"The conversion of a char data type to a datetime data type", 242},
        {u"Cannot convert a char value to money.", 235},
        {u"Syntax error converting from a character string to uniqueidentifier.", 8169},
        {u"Error converting data type varchar to ", 8114},
        {u"Adding a value to a 'datetime' column caused overflow.", 517},
        {u"Difference of two datetime columns caused overflow at runtime.", 535},
        {u"Invalid length parameter passed to the ", 536},
        {u"A domain error occurred.", 3623},
        {u"The invalid escape character ", 506},
    };
    for (const auto& [start, number] : functionMessages) {
        if (message.startsWith(QStringView(start)))
            return ServerMessage{number, message};
    }
    static const QRegularExpression style(QStringLiteral(R"(^\d+ is not a valid style number)"));
    if (style.match(message).hasMatch())
        return ServerMessage{281, message};
    const QString statement = verb.toUpper();
    QRegularExpressionMatch m;
    if ((m = unique.match(message)).hasMatch()) {
        const auto [table, columns] = tableAndColumns(m.captured(1));
        if (const QString index = uniqueIndex(schema, table, columns); !index.isEmpty())
            return duplicateUniqueIndexRow(table, index);
        return duplicateKeyViolation(isPrimaryKey(schema, table, columns), table);
    }
    if ((m = notNull.match(message)).hasMatch())
        return nullNotAllowed(m.captured(2), m.captured(1), statement);
    if (message == u"FOREIGN KEY constraint failed")
        return foreignKeyConflict(statement);
    if ((m = check.match(message)).hasMatch())
        return checkConflict(statement, m.captured(1));
    if ((m = exists.match(message)).hasMatch())
        return objectExists(m.captured(1));
    return std::nullopt;
}

} // namespace tsql
