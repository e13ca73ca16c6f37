#include "engine/sqlite/fields.h"

#include <QHash>
#include <QRegularExpression>
#include <optional>

namespace engine::sqlite {
namespace {

QString textOf(const char* utf8) {
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

struct Declared {
    FieldType type;
    int size;
    int precision = 0;
    int scale = 0;
};

// SQL Server's exact numbers: a decimal or numeric of its precision and scale (the engine's own
// NUMERIC without a precision holds any number), an amount of money as currency.
std::optional<Declared> exactNumber(const QString& base, const QRegularExpressionMatch& m) {
    if (base == u"MONEY" || base == u"SMALLMONEY")
        return Declared{FieldType::Currency, 8};
    if (base != u"DECIMAL" && base != u"NUMERIC" && base != u"DEC")
        return std::nullopt;
    if (!m.hasCaptured(2))
        return Declared{FieldType::Float, 8};
    return Declared{FieldType::Decimal, 8, m.captured(2).toInt(), m.captured(3).toInt()};
}

// The field type of a declared column type, by its base name as SQL Server and SQLite spell them.
std::optional<Declared> declaredType(const QString& declaration) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([A-Za-z ]*[A-Za-z])\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?)"));
    const QRegularExpressionMatch m = pattern.match(declaration);
    if (!m.hasMatch())
        return std::nullopt;
    const QString base = m.captured(1).toUpper();
    const int length = m.captured(2).toInt();
    if (const std::optional<Declared> exact = exactNumber(base, m))
        return exact;
    static const QHash<QString, Declared> exact = {
        {QStringLiteral("INTEGER"), {FieldType::Integer, 8}},
        {QStringLiteral("BIGINT"), {FieldType::Integer, 8}},
        {QStringLiteral("INT"), {FieldType::Integer, 4}},
        {QStringLiteral("MEDIUMINT"), {FieldType::Integer, 4}},
        {QStringLiteral("SMALLINT"), {FieldType::Integer, 2}},
        {QStringLiteral("TINYINT"), {FieldType::Integer, 1}},
        {QStringLiteral("BIT"), {FieldType::Boolean, 1}},
        {QStringLiteral("BOOL"), {FieldType::Boolean, 1}},
        {QStringLiteral("BOOLEAN"), {FieldType::Boolean, 1}},
        {QStringLiteral("DATE"), {FieldType::DateTime, 8}},
        {QStringLiteral("TIME"), {FieldType::DateTime, 8}},
        {QStringLiteral("DATETIME"), {FieldType::DateTime, 8}},
        {QStringLiteral("SMALLDATETIME"), {FieldType::DateTime, 8}},
        {QStringLiteral("TIMESTAMP"), {FieldType::DateTime, 8}},
        // Kept as its 36 characters (tsql::parseGuid).
        {QStringLiteral("UNIQUEIDENTIFIER"), {FieldType::Text, 36}},
    };
    if (const auto found = exact.constFind(base); found != exact.cend())
        return found.value();
    // SQLite's affinity rules for every other name.
    if (base.contains(u"INT"_qs))
        return Declared{FieldType::Integer, 8};
    if (base.contains(u"CHAR"_qs) || base.contains(u"CLOB"_qs) || base.contains(u"TEXT"_qs))
        return Declared{FieldType::Text, length};
    if (base.contains(u"BLOB"_qs) || base.contains(u"BINARY"_qs) || base.contains(u"IMAGE"_qs))
        return Declared{FieldType::Blob, length};
    if (base.contains(u"REAL"_qs) || base.contains(u"FLOA"_qs) || base.contains(u"DOUB"_qs) ||
        base.contains(u"NUMERIC"_qs) || base.contains(u"DECIMAL"_qs) || base.contains(u"MONEY"_qs))
        return Declared{FieldType::Float, 8};
    return std::nullopt;
}

Declared typeOfValue(sqlite3_stmt* stmt, int column, bool onRow) {
    switch (onRow ? sqlite3_column_type(stmt, column) : SQLITE_NULL) {
    case SQLITE_INTEGER:
        return {FieldType::Integer, 8};
    case SQLITE_FLOAT:
        return {FieldType::Float, 8};
    case SQLITE_BLOB:
        return {FieldType::Blob, 0};
    default:
        return {FieldType::Text, 0};
    }
}

} // namespace

QList<Field> describeFields(sqlite3_stmt* stmt, bool onRow) {
    QList<Field> fields;
    const int count = sqlite3_column_count(stmt);
    for (int c = 0; c < count; ++c) {
        Field f;
        f.name = textOf(sqlite3_column_name(stmt, c));
        f.originTable = textOf(sqlite3_column_table_name(stmt, c));
        f.originColumn = textOf(sqlite3_column_origin_name(stmt, c));
        const Declared d = declaredType(textOf(sqlite3_column_decltype(stmt, c)))
                               .value_or(typeOfValue(stmt, c, onRow));
        f.type = d.type;
        f.size = d.size;
        f.precision = d.precision;
        f.scale = d.scale;
        int notNull = 0;
        int primaryKey = 0;
        if (!f.originTable.isEmpty() &&
            sqlite3_table_column_metadata(
                sqlite3_db_handle(stmt), sqlite3_column_database_name(stmt, c),
                sqlite3_column_table_name(stmt, c), sqlite3_column_origin_name(stmt, c), nullptr,
                nullptr, &notNull, &primaryKey, nullptr) == SQLITE_OK) {
            f.primaryKey = primaryKey != 0;
            // An INTEGER PRIMARY KEY is the row id, which is never null.
            f.nullable =
                notNull == 0 && !(f.primaryKey && f.type == FieldType::Integer && f.size == 8);
        }
        fields.append(f);
    }
    return fields;
}

} // namespace engine::sqlite
