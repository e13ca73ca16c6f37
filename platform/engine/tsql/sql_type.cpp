#include "engine/tsql/sql_type.h"

#include <QHash>
#include <QRegularExpression>

namespace tsql {
namespace {

struct KindName {
    TypeKind kind;
    const char16_t* name;
};

constexpr KindName kNames[] = {
    {TypeKind::Binary, u"binary"},
    {TypeKind::VarBinary, u"varbinary"},
    {TypeKind::Char, u"char"},
    {TypeKind::VarChar, u"varchar"},
    {TypeKind::NChar, u"nchar"},
    {TypeKind::NVarChar, u"nvarchar"},
    {TypeKind::UniqueIdentifier, u"uniqueidentifier"},
    {TypeKind::Image, u"image"},
    {TypeKind::Text, u"text"},
    {TypeKind::NText, u"ntext"},
    {TypeKind::Bit, u"bit"},
    {TypeKind::TinyInt, u"tinyint"},
    {TypeKind::SmallInt, u"smallint"},
    {TypeKind::Int, u"int"},
    {TypeKind::BigInt, u"bigint"},
    {TypeKind::SmallMoney, u"smallmoney"},
    {TypeKind::Money, u"money"},
    {TypeKind::Decimal, u"decimal"},
    {TypeKind::Real, u"real"},
    {TypeKind::Float, u"float"},
    {TypeKind::SmallDateTime, u"smalldatetime"},
    {TypeKind::DateTime, u"datetime"},
};

const QHash<QString, TypeKind>& kindsByName() {
    static const QHash<QString, TypeKind> kinds = [] {
        QHash<QString, TypeKind> map;
        for (const KindName& k : kNames)
            map.insert(QString::fromUtf16(k.name), k.kind);
        map.insert(u"integer"_qs, TypeKind::Int);
        map.insert(u"numeric"_qs, TypeKind::Decimal);
        map.insert(u"dec"_qs, TypeKind::Decimal);
        map.insert(u"character"_qs, TypeKind::Char);
        map.insert(u"double precision"_qs, TypeKind::Float);
        map.insert(u"national character"_qs, TypeKind::NChar);
        map.insert(u"national char"_qs, TypeKind::NChar);
        map.insert(u"national character varying"_qs, TypeKind::NVarChar);
        map.insert(u"char varying"_qs, TypeKind::VarChar);
        map.insert(u"character varying"_qs, TypeKind::VarChar);
        map.insert(u"national text"_qs, TypeKind::NText);
        return map;
    }();
    return kinds;
}

QString kindName(TypeKind kind) {
    for (const KindName& k : kNames) {
        if (k.kind == kind)
            return QString::fromUtf16(k.name);
    }
    return kind == TypeKind::Null ? u"null"_qs : u"unknown"_qs;
}

} // namespace

QString SqlType::name() const {
    const QString base = kindName(kind);
    if (isString() || kind == TypeKind::Binary || kind == TypeKind::VarBinary)
        return length == kUnlimited ? base + u"(max)"_qs : base + u"(%1)"_qs.arg(length);
    if (kind == TypeKind::Decimal)
        return base + u"(%1,%2)"_qs.arg(precision).arg(scale);
    return base;
}

int storageLength(const SqlType& t) {
    if (t.isString() || t.kind == TypeKind::Binary || t.kind == TypeKind::VarBinary)
        return t.length == SqlType::kUnlimited ? -1 : t.isUnicode() ? t.length * 2 : t.length;
    switch (t.kind) {
    case TypeKind::Bit:
    case TypeKind::TinyInt:
        return 1;
    case TypeKind::SmallInt:
        return 2;
    case TypeKind::Int:
    case TypeKind::Real:
    case TypeKind::SmallMoney:
    case TypeKind::SmallDateTime:
        return 4;
    case TypeKind::Decimal:
        return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    case TypeKind::UniqueIdentifier:
        return 16;
    case TypeKind::Text:
    case TypeKind::NText:
    case TypeKind::Image:
        return 16; // the pointer to the value
    default:
        return 8;
    }
}

int typeCode(TypeKind kind) {
    switch (kind) {
    case TypeKind::Bit:
        return 104;
    case TypeKind::TinyInt:
        return 48;
    case TypeKind::SmallInt:
        return 52;
    case TypeKind::Int:
        return 56;
    case TypeKind::BigInt:
        return 127;
    case TypeKind::Decimal:
        return 106;
    case TypeKind::Money:
        return 60;
    case TypeKind::SmallMoney:
        return 122;
    case TypeKind::Float:
        return 62;
    case TypeKind::Real:
        return 59;
    case TypeKind::DateTime:
        return 61;
    case TypeKind::SmallDateTime:
        return 58;
    case TypeKind::Char:
        return 175;
    case TypeKind::VarChar:
        return 167;
    case TypeKind::NChar:
        return 239;
    case TypeKind::NVarChar:
        return 231;
    case TypeKind::Text:
        return 35;
    case TypeKind::NText:
        return 99;
    case TypeKind::Binary:
        return 173;
    case TypeKind::VarBinary:
        return 165;
    case TypeKind::Image:
        return 34;
    case TypeKind::UniqueIdentifier:
        return 36;
    default:
        return 0;
    }
}

SqlType higherType(const SqlType& a, const SqlType& b) {
    if (a.kind == TypeKind::Null)
        return b;
    if (b.kind == TypeKind::Null)
        return a;
    if (a.kind != b.kind)
        return a.kind > b.kind ? a : b;
    SqlType t = a;
    if (a.length != b.length)
        t.length = a.length == SqlType::kUnlimited || b.length == SqlType::kUnlimited
                       ? SqlType::kUnlimited
                       : std::max(a.length, b.length);
    if (a.kind == TypeKind::Decimal) {
        t.scale = std::max(a.scale, b.scale);
        t.precision =
            std::min(38, std::max(a.precision - a.scale, b.precision - b.scale) + t.scale);
    }
    t.dateOnly = a.dateOnly && b.dateOnly;
    return t;
}

SqlType typeNamed(const QString& name, int length, int precision, int scale, bool hasLength,
                  Position at) {
    const QString simplified = name.simplified().toLower();
    const auto found = kindsByName().constFind(simplified);
    if (found == kindsByName().cend())
        throw SqlError(ErrorNumber::UnknownType, u"Cannot find data type "_qs + name + u"."_qs, at);
    SqlType t{found.value()};
    if (t.isString() || t.kind == TypeKind::Binary || t.kind == TypeKind::VarBinary) {
        // Without a length: 1, as a declaration gives it (a CAST gives 30, its caller says so).
        t.length = hasLength ? length : 1;
        const int limit = t.isUnicode() ? 4000 : 8000;
        if (t.length != SqlType::kUnlimited && (t.length < 1 || t.length > limit))
            throw SqlError(131,
                           u"The size (%1) given to the type '%2' exceeds the maximum allowed "
                           u"for any data type (%3)."_qs.arg(t.length)
                               .arg(simplified)
                               .arg(limit),
                           at);
    } else if (t.kind == TypeKind::Decimal) {
        t.precision = hasLength ? precision : 18;
        t.scale = hasLength ? scale : 0;
        if (t.precision < 1 || t.precision > 38 || t.scale < 0 || t.scale > t.precision)
            throw SqlError(2750,
                           u"The scale (%1) for column or parameter must be within the range "
                           u"0 to %2, with precision from 1 to 38."_qs.arg(t.scale)
                               .arg(t.precision),
                           at);
    } else if (t.kind == TypeKind::Float && hasLength) {
        t.kind = precision <= 24 ? TypeKind::Real : TypeKind::Float;
    }
    return t;
}

SqlType typeOfDeclaration(const QString& declaration) {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*([A-Za-z][A-Za-z ]*?)\s*(?:\(\s*(\d+|max)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(declaration);
    if (!m.hasMatch())
        return SqlType{};
    const QString base = m.captured(1).simplified().toLower();
    if (base == u"date")
        return SqlType{TypeKind::DateTime, SqlType::kUnlimited, 18, 0, true};
    if (base == u"timestamp" || base == u"time")
        return SqlType::of(TypeKind::DateTime);
    if (base == u"real" || base == u"double" || base == u"double precision")
        return SqlType::of(TypeKind::Float);
    if (base == u"bool" || base == u"boolean")
        return SqlType::of(TypeKind::Bit);
    if (base == u"blob")
        return SqlType::string(TypeKind::VarBinary, SqlType::kUnlimited);
    if (base == u"clob")
        return SqlType::string(TypeKind::VarChar, SqlType::kUnlimited);
    const auto found = kindsByName().constFind(base);
    if (found == kindsByName().cend())
        return SqlType{};
    SqlType t{found.value()};
    const QString first = m.captured(2);
    if (t.isString() || t.kind == TypeKind::Binary || t.kind == TypeKind::VarBinary) {
        t.length = first.isEmpty() || first.compare(u"max", Qt::CaseInsensitive) == 0
                       ? SqlType::kUnlimited
                       : first.toInt();
    } else if (t.kind == TypeKind::Decimal) {
        // The engine's NUMERIC without a precision holds any number.
        if (first.isEmpty())
            return SqlType::of(TypeKind::Float);
        t.precision = first.toInt();
        t.scale = m.captured(3).toInt();
    } else if (t.kind == TypeKind::Text) {
        // The engine's TEXT is a string of any length, not SQL Server's text, which + refuses.
        t = SqlType::string(TypeKind::VarChar, SqlType::kUnlimited);
    }
    return t;
}

} // namespace tsql
