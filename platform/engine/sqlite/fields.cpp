#include "engine/sqlite/fields.h"

#include "engine/detail/declared_field.h"

namespace engine::sqlite {
namespace {

// SQLite returns null for the origin and declared type of an expression; the empty string made
// here then matches no type and skips the schema lookup.
QString textOf(const char* utf8) {
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

detail::DeclaredField typeOfValue(sqlite3_stmt* stmt, int column, bool onRow) {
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
        detail::setFieldType(f, detail::declaredField(textOf(sqlite3_column_decltype(stmt, c)))
                                    .value_or(typeOfValue(stmt, c, onRow)));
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
