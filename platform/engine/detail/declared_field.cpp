#include "engine/detail/declared_field.h"

#include <QHash>
#include <QRegularExpression>

namespace engine::detail {
namespace {

// SQL Server's exact numbers: a decimal or numeric of its precision and scale (the engine's own
// NUMERIC without a precision holds any number), an amount of money as currency.
std::optional<DeclaredField> exactNumber(const QString& base, const QRegularExpressionMatch& m) {
    if (base == u"MONEY" || base == u"SMALLMONEY")
        return DeclaredField{FieldType::Currency, 8};
    if (base != u"DECIMAL" && base != u"NUMERIC" && base != u"DEC")
        return std::nullopt;
    if (!m.hasCaptured(2))
        return DeclaredField{FieldType::Float, 8};
    return DeclaredField{FieldType::Decimal, 8, m.captured(2).toInt(), m.captured(3).toInt()};
}

} // namespace

std::optional<DeclaredField> declaredField(const QString& declaration) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([A-Za-z ]*[A-Za-z])\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?)"));
    const QRegularExpressionMatch m = pattern.match(declaration);
    if (!m.hasMatch())
        return std::nullopt;
    const QString base = m.captured(1).toUpper();
    const int length = m.captured(2).toInt();
    if (const std::optional<DeclaredField> exact = exactNumber(base, m))
        return exact;
    static const QHash<QString, DeclaredField> exact = {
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
        return DeclaredField{FieldType::Integer, 8};
    if (base.contains(u"CHAR"_qs) || base.contains(u"CLOB"_qs) || base.contains(u"TEXT"_qs))
        return DeclaredField{FieldType::Text, length};
    if (base.contains(u"BLOB"_qs) || base.contains(u"BINARY"_qs) || base.contains(u"IMAGE"_qs))
        return DeclaredField{FieldType::Blob, length};
    if (base.contains(u"REAL"_qs) || base.contains(u"FLOA"_qs) || base.contains(u"DOUB"_qs) ||
        base.contains(u"NUMERIC"_qs) || base.contains(u"DECIMAL"_qs) || base.contains(u"MONEY"_qs))
        return DeclaredField{FieldType::Float, 8};
    return std::nullopt;
}

void setFieldType(Field& field, const DeclaredField& declared) {
    field.type = declared.type;
    field.size = declared.size;
    field.precision = declared.precision;
    field.scale = declared.scale;
}

} // namespace engine::detail
