#include "engine/tsql/builtins.h"

#include <QHash>

namespace tsql {
namespace {

SqlType argType(const std::vector<ExprPtr>& args, size_t i) {
    return i < args.size() ? args[i]->type : SqlType::of(TypeKind::Null);
}

SqlType fixed(TypeKind kind) {
    return SqlType::of(kind);
}

// The string type that a string function gives for its first argument: the argument's type when
// it is a string, else varchar(8000), as SQL Server converts a number or a date for it.
SqlType stringOf(const SqlType& t) {
    if (t.isString())
        return t;
    if (t.kind == TypeKind::NText)
        return SqlType::string(TypeKind::NVarChar, 4000);
    return SqlType::string(TypeKind::VarChar, 8000);
}

SqlType unlimitedStringOf(const SqlType& t) {
    SqlType s = stringOf(t);
    s.kind = s.isUnicode() ? TypeKind::NVarChar : TypeKind::VarChar;
    s.length = s.isUnicode() ? 4000 : 8000;
    return s;
}

SqlType sumOf(const SqlType& t) {
    if (t.kind == TypeKind::BigInt)
        return t;
    if (t.isInteger())
        return fixed(TypeKind::Int);
    if (t.kind == TypeKind::Decimal)
        return SqlType::decimal(38, t.scale);
    if (t.kind == TypeKind::SmallMoney)
        return fixed(TypeKind::Money);
    if (t.isNumeric())
        return t.isApproximate() ? fixed(TypeKind::Float) : t;
    return t.isKnown() ? fixed(TypeKind::Float) : t;
}

SqlType avgOf(const SqlType& t) {
    if (t.kind == TypeKind::Decimal)
        return SqlType::decimal(38, std::max(6, t.scale));
    return sumOf(t);
}

// ROUND, CEILING, FLOOR, ABS, SIGN keep their argument's type (a string becomes a float).
SqlType numberOf(const SqlType& t) {
    if (t.isNumeric() || t.kind == TypeKind::Null || !t.isKnown())
        return t.kind == TypeKind::Bit ? fixed(TypeKind::Int) : t;
    return fixed(TypeKind::Float);
}

SqlType wholeNumberOf(const SqlType& t) {
    SqlType r = numberOf(t);
    if (r.kind == TypeKind::Decimal)
        r.scale = 0;
    return r;
}

SqlType higherOfAll(const std::vector<ExprPtr>& args) {
    SqlType t = SqlType::of(TypeKind::Null);
    for (const ExprPtr& a : args)
        t = higherType(t, a->type);
    return t;
}

QHash<QString, Builtin> makeCatalogue() {
    using Args = const std::vector<ExprPtr>&;
    const std::vector<Builtin> list = {
        {u"GETDATE"_qs, 0, 0, false, false, [](Args) { return fixed(TypeKind::DateTime); }},
        {u"GETUTCDATE"_qs, 0, 0, false, false, [](Args) { return fixed(TypeKind::DateTime); }},
        {u"DATEADD"_qs, 3, 3, false, true,
         [](Args a) {
             return argType(a, 2).kind == TypeKind::SmallDateTime ? fixed(TypeKind::SmallDateTime)
                                                                  : fixed(TypeKind::DateTime);
         }},
        {u"DATEDIFF"_qs, 3, 3, false, true, [](Args) { return fixed(TypeKind::Int); }},
        {u"DATEPART"_qs, 2, 2, false, true, [](Args) { return fixed(TypeKind::Int); }},
        {u"DATENAME"_qs, 2, 2, false, true,
         [](Args) { return SqlType::string(TypeKind::NVarChar, 30); }},
        {u"YEAR"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"MONTH"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"DAY"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"LEN"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"DATALENGTH"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"CHARINDEX"_qs, 2, 3, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"PATINDEX"_qs, 2, 2, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"SUBSTRING"_qs, 3, 3, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"LEFT"_qs, 2, 2, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"RIGHT"_qs, 2, 2, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"LTRIM"_qs, 1, 1, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"RTRIM"_qs, 1, 1, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"UPPER"_qs, 1, 1, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"LOWER"_qs, 1, 1, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"REVERSE"_qs, 1, 1, false, false, [](Args a) { return stringOf(argType(a, 0)); }},
        {u"REPLACE"_qs, 3, 3, false, false,
         [](Args a) { return unlimitedStringOf(argType(a, 0)); }},
        {u"STUFF"_qs, 4, 4, false, false, [](Args a) { return unlimitedStringOf(argType(a, 0)); }},
        {u"REPLICATE"_qs, 2, 2, false, false,
         [](Args a) { return unlimitedStringOf(argType(a, 0)); }},
        {u"SPACE"_qs, 1, 1, false, false,
         [](Args) { return SqlType::string(TypeKind::VarChar, 8000); }},
        {u"STR"_qs, 1, 3, false, false, [](Args) { return SqlType::string(TypeKind::Char, 10); }},
        {u"ASCII"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"UNICODE"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"CHAR"_qs, 1, 1, false, false, [](Args) { return SqlType::string(TypeKind::Char, 1); }},
        {u"NCHAR"_qs, 1, 1, false, false, [](Args) { return SqlType::string(TypeKind::NChar, 1); }},
        {u"ISNULL"_qs, 2, 2, false, false,
         [](Args a) {
             return argType(a, 0).kind == TypeKind::Null ? argType(a, 1) : argType(a, 0);
         }},
        {u"NULLIF"_qs, 2, 2, false, false, [](Args a) { return argType(a, 0); }},
        {u"COALESCE"_qs, 1, 100, false, false, [](Args a) { return higherOfAll(a); }},
        {u"ISNUMERIC"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"ISDATE"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"ROUND"_qs, 2, 3, false, false, [](Args a) { return numberOf(argType(a, 0)); }},
        {u"CEILING"_qs, 1, 1, false, false, [](Args a) { return wholeNumberOf(argType(a, 0)); }},
        {u"FLOOR"_qs, 1, 1, false, false, [](Args a) { return wholeNumberOf(argType(a, 0)); }},
        {u"ABS"_qs, 1, 1, false, false, [](Args a) { return numberOf(argType(a, 0)); }},
        {u"SIGN"_qs, 1, 1, false, false, [](Args a) { return numberOf(argType(a, 0)); }},
        {u"POWER"_qs, 2, 2, false, false, [](Args a) { return numberOf(argType(a, 0)); }},
        {u"SQUARE"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Float); }},
        {u"SQRT"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Float); }},
        {u"PI"_qs, 0, 0, false, false, [](Args) { return fixed(TypeKind::Float); }},
        {u"NEWID"_qs, 0, 0, false, false, [](Args) { return fixed(TypeKind::UniqueIdentifier); }},
        {u"OBJECT_ID"_qs, 1, 1, false, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"COL_LENGTH"_qs, 2, 2, false, false, [](Args) { return fixed(TypeKind::SmallInt); }},
        {u"DB_NAME"_qs, 0, 0, false, false,
         [](Args) { return SqlType::string(TypeKind::NVarChar, 128); }},
        {u"SCOPE_IDENTITY"_qs, 0, 0, false, false, [](Args) { return SqlType::decimal(38, 0); }},
        {u"USER_NAME"_qs, 0, 0, false, false,
         [](Args) { return SqlType::string(TypeKind::NVarChar, 128); }},
        {u"HOST_NAME"_qs, 0, 0, false, false,
         [](Args) { return SqlType::string(TypeKind::NVarChar, 128); }},
        {u"COUNT"_qs, 0, 1, true, false, [](Args) { return fixed(TypeKind::Int); }},
        {u"COUNT_BIG"_qs, 0, 1, true, false, [](Args) { return fixed(TypeKind::BigInt); }},
        {u"SUM"_qs, 1, 1, true, false, [](Args a) { return sumOf(argType(a, 0)); }},
        {u"AVG"_qs, 1, 1, true, false, [](Args a) { return avgOf(argType(a, 0)); }},
        {u"MIN"_qs, 1, 1, true, false, [](Args a) { return argType(a, 0); }},
        {u"MAX"_qs, 1, 1, true, false, [](Args a) { return argType(a, 0); }},
    };
    QHash<QString, Builtin> map;
    for (const Builtin& b : list)
        map.insert(b.name, b);
    return map;
}

} // namespace

const Builtin* builtin(const QString& name) {
    static const QHash<QString, Builtin> catalogue = makeCatalogue();
    const auto found = catalogue.constFind(name.toUpper());
    return found == catalogue.cend() ? nullptr : &found.value();
}

QString datePartName(const QString& written) {
    static const QHash<QString, QString> parts = {
        {u"year"_qs, u"year"_qs},
        {u"yy"_qs, u"year"_qs},
        {u"yyyy"_qs, u"year"_qs},
        {u"quarter"_qs, u"quarter"_qs},
        {u"qq"_qs, u"quarter"_qs},
        {u"q"_qs, u"quarter"_qs},
        {u"month"_qs, u"month"_qs},
        {u"mm"_qs, u"month"_qs},
        {u"m"_qs, u"month"_qs},
        {u"dayofyear"_qs, u"dayofyear"_qs},
        {u"dy"_qs, u"dayofyear"_qs},
        {u"y"_qs, u"dayofyear"_qs},
        {u"day"_qs, u"day"_qs},
        {u"dd"_qs, u"day"_qs},
        {u"d"_qs, u"day"_qs},
        {u"week"_qs, u"week"_qs},
        {u"wk"_qs, u"week"_qs},
        {u"ww"_qs, u"week"_qs},
        {u"weekday"_qs, u"weekday"_qs},
        {u"dw"_qs, u"weekday"_qs},
        {u"hour"_qs, u"hour"_qs},
        {u"hh"_qs, u"hour"_qs},
        {u"minute"_qs, u"minute"_qs},
        {u"mi"_qs, u"minute"_qs},
        {u"n"_qs, u"minute"_qs},
        {u"second"_qs, u"second"_qs},
        {u"ss"_qs, u"second"_qs},
        {u"s"_qs, u"second"_qs},
        {u"millisecond"_qs, u"millisecond"_qs},
        {u"ms"_qs, u"millisecond"_qs},
    };
    return parts.value(written.toLower());
}

} // namespace tsql
