#include "engine/tsql/sqlite_writer.h"

#include "engine/tsql/builtins.h"
#include "engine/tsql/schema.h"
#include "engine/tsql/system_views.h"
#include "engine/tsql/values.h"
#include "engine/tsql/writer.h"

#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tsql {
namespace {

// How a table's definition notes its identity's seed where it is not 1: the engine keeps no seed,
// and TRUNCATE TABLE numbers from it again.
const QString kIdentitySeedNote = u" /* IDENTITY(%1,1) */"_qs;

} // namespace

QString quotedName(const QString& name) {
    QString q = name;
    q.replace(u'"', u"\"\""_qs);
    return u'"' + q + u'"';
}

QString quotedText(const QString& text) {
    QString q = text;
    q.replace(u'\'', u"''"_qs);
    return u'\'' + q + u'\'';
}

void notTranslated(const QString& what, Position at) {
    throw SqlError(ErrorNumber::NotSupported,
                   what + u" is not supported by the server's SQL translation."_qs, at);
}

namespace {

QString collatedSuffix() {
    return u" COLLATE "_qs + quotedName(kDatabaseCollation);
}

bool isStringLiteral(const Expr& e) {
    return e.kind == ExprKind::String || e.kind == ExprKind::NString;
}

bool isNumberLiteral(const Expr& e) {
    return e.kind == ExprKind::Integer || e.kind == ExprKind::Decimal || e.kind == ExprKind::Float;
}

// The name of an integer kind as tsql_int takes it.
QString integerKindName(TypeKind kind) {
    switch (kind) {
    case TypeKind::Bit:
        return u"bit"_qs;
    case TypeKind::TinyInt:
        return u"tinyint"_qs;
    case TypeKind::SmallInt:
        return u"smallint"_qs;
    case TypeKind::BigInt:
        return u"bigint"_qs;
    default:
        return u"int"_qs;
    }
}

// A string literal that makes no datetime in that style: none at all, or one outside the range.
[[noreturn]] void dateTimeFailed(const Expr& e, int style) {
    const QString words = dateTimeFailure(e.text, style);
    throw SqlError(words == kDateTimeRange ? ErrorNumber::DatetimeRange
                                           : ErrorNumber::DatetimeFromString,
                   words, e.position);
}

[[noreturn]] void conversionFailed(const Expr& e, const SqlType& target) {
    if (target.isInteger())
        throw SqlError(ErrorNumber::ConversionFailed,
                       u"Conversion failed when converting the varchar value '"_qs + e.text +
                           u"' to data type "_qs + integerKindName(target.kind) + u"."_qs,
                       e.position);
    if (target.isDateTime())
        dateTimeFailed(e, 0);
    throw SqlError(ErrorNumber::ConvertNumeric,
                   u"Error converting data type varchar to "_qs +
                       (target.isApproximate() ? u"float"_qs : u"numeric"_qs) + u"."_qs,
                   e.position);
}

// The digits of the largest value of an integer type.
int integerDigits(TypeKind kind) {
    switch (kind) {
    case TypeKind::Bit:
        return 1;
    case TypeKind::TinyInt:
        return 3;
    case TypeKind::SmallInt:
        return 5;
    case TypeKind::Int:
        return 10;
    default:
        return 19;
    }
}

[[noreturn]] void truncated(Position at) {
    throw SqlError(ErrorNumber::Truncated, u"String or binary data would be truncated."_qs, at);
}

// SQL Server's system views as the embedded engine's catalog answers them.
QString systemViewQuery(const QString& name) {
    // The engine's own tables and the server's table of stored procedures are left out.
    const QString objects =
        u" FROM sqlite_schema AS m WHERE m.type IN ('table', 'view') AND m.name NOT LIKE "
        u"'sqlite\\_%' ESCAPE '\\' AND m.name <> 'tsql_procedures'"_qs;
    const QString columns =
        u" FROM sqlite_schema AS m, pragma_table_info(m.name) AS p WHERE m.type IN ('table', "
        u"'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND m.name <> "
        u"'tsql_procedures'"_qs;
    const QString collation = collatedSuffix();
    if (name == u"sysobjects")
        return u"SELECT m.rowid AS id, m.name"_qs + collation +
               u" AS name, CASE m.type WHEN 'table' THEN 'U' ELSE 'V' END AS xtype, CASE "
               u"m.type WHEN 'table' THEN 'U' ELSE 'V' END AS type, 1 AS uid, NULL AS crdate"_qs +
               objects + u" UNION ALL SELECT 1000000000 + p.rowid, p.name"_qs + collation +
               u", 'P', 'P', 1, NULL FROM tsql_procedures AS p"_qs;
    if (name == u"syscolumns")
        return u"SELECT m.rowid AS id, p.name"_qs + collation +
               u" AS name, p.cid + 1 AS colid, tsql_type_code(p.type) AS xtype, "
               u"tsql_type_length(p.type) AS length, CASE WHEN p.\"notnull\" OR p.pk THEN 0 ELSE 1 "
               u"END AS isnullable"_qs +
               columns;
    if (name == u"INFORMATION_SCHEMA.TABLES")
        return u"SELECT tsql_db_name() AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, m.name"_qs +
               collation +
               u" AS TABLE_NAME, CASE m.type WHEN 'table' THEN 'BASE TABLE' ELSE 'VIEW' END AS "
               u"TABLE_TYPE"_qs +
               objects;
    return u"SELECT tsql_db_name() AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, m.name"_qs + collation +
           u" AS TABLE_NAME, p.name"_qs + collation +
           u" AS COLUMN_NAME, p.cid + 1 AS ORDINAL_POSITION, p.dflt_value AS COLUMN_DEFAULT, "
           u"CASE WHEN p.\"notnull\" OR p.pk THEN 'NO' ELSE 'YES' END AS IS_NULLABLE, "
           u"tsql_type_name(p.type) AS DATA_TYPE, tsql_type_characters(p.type) AS "
           u"CHARACTER_MAXIMUM_LENGTH, tsql_type_precision(p.type) AS NUMERIC_PRECISION, "
           u"tsql_type_scale(p.type) AS NUMERIC_SCALE"_qs +
           columns;
}

class Writer {
public:
    explicit Writer(const EngineForms& forms)
        : f_(forms) {}

    QStringList statement(const Statement& s) {
        std::visit([this](const auto& body) { write(body); }, s.body);
        return out_;
    }

private:
    QString tsql(const QString& rest) const { return f_.functionPrefix() + u"tsql_"_qs + rest; }
    QString collated(const QString& sql) const { return f_.collated(sql); }

    // ---- conversions

    // e as a value of type target, converted as SQL Server converts implicitly; a literal is
    // converted here, so that a wrong one fails before anything runs.
    QString as(const Expr& e, const SqlType& target) {
        const SqlType& source = e.type;
        if (!target.isKnown() || source.kind == TypeKind::Null || !source.isKnown())
            return expr(e);
        if (target.isDateTime() && !source.isDateTime())
            return toDateTime(e, target, 0);
        if (target.isNumeric() && source.isCharacter()) {
            if (isStringLiteral(e))
                return foldNumber(e, target);
            return target.isInteger() ? f_.integer(expr(e), integerKindName(target.kind))
                                      : tsql(u"float(%1)"_qs).arg(expr(e));
        }
        if (source.kind == TypeKind::Bit && target.isNumeric() && target.kind != TypeKind::Bit)
            return f_.bitAsNumber(expr(e));
        // Any number but 0 is the bit 1.
        if (target.kind == TypeKind::Bit && source.isNumeric() && source.kind != TypeKind::Bit)
            return isNumberLiteral(e) ? f_.bit(e.text.toDouble() != 0)
                                      : f_.integer(expr(e), integerKindName(target.kind));
        if (target.isNumeric() && source.isDateTime())
            return tsql(u"datetime_number(%1)"_qs).arg(expr(e));
        if (target.isCharacter() && !source.isCharacter())
            return text(e);
        // A stored char(n) is padded; a char(n) that a function answers has its blanks.
        if (target.isCharacter() && e.kind == ExprKind::Column)
            return f_.paddedChar(expr(e), source);
        return expr(e);
    }

    QString foldNumber(const Expr& e, const SqlType& target) {
        if (target.isInteger()) {
            const std::optional<qint64> v = parseInteger(e.text);
            if (!v)
                conversionFailed(e, target);
            return target.kind == TypeKind::Bit ? f_.bit(*v != 0) : QString::number(*v);
        }
        const std::optional<double> v = parseNumber(e.text, target.isApproximate());
        if (!v)
            conversionFailed(e, target);
        return QString::number(*v, 'g', 17);
    }

    QString toDateTime(const Expr& e, const SqlType& target, int style) {
        if (isStringLiteral(e)) {
            const std::optional<QDateTime> v = parseDateTime(e.text, style);
            if (!v)
                dateTimeFailed(e, style);
            return f_.dateTimeLiteral(
                quotedText(storedDateTime(*v, target.dateOnly && v->time() == QTime(0, 0))));
        }
        return tsql(u"datetime(%1, %2)"_qs).arg(expr(e)).arg(style);
    }

    // e as a smalldatetime, to the nearest minute, refused outside its range; a string read in
    // that CONVERT style.
    QString toSmallDateTime(const Expr& e, int style = 0) {
        if (isStringLiteral(e)) {
            const std::optional<QDateTime> v = parseDateTime(e.text, style);
            if (v && !inSmallDateTimeRange(*v))
                throw SqlError(ErrorNumber::SmallDateTimeRange, kSmallDateTimeRange.toString(),
                               e.position);
        }
        const SqlType target = SqlType::of(TypeKind::SmallDateTime);
        return tsql(u"smalldatetime(%1)"_qs)
            .arg(e.type.isDateTime() ? expr(e) : toDateTime(e, target, style));
    }

    // The text SQL Server makes of a value that is not a string (CAST without a style).
    QString text(const Expr& e, int style = 0) {
        const SqlType& t = e.type;
        if (t.isDateTime())
            return tsql(u"format_datetime(%1, %2)"_qs).arg(expr(e)).arg(style);
        if (t.kind == TypeKind::Decimal)
            return tsql(u"text_decimal(%1, %2)"_qs).arg(expr(e)).arg(t.scale);
        if (t.kind == TypeKind::Money || t.kind == TypeKind::SmallMoney)
            return tsql(u"text_decimal(%1, 2)"_qs).arg(expr(e));
        if (t.isApproximate())
            return tsql(u"text_float(%1)"_qs).arg(expr(e));
        if (t.isInteger())
            return u"CAST(%1 AS TEXT)"_qs.arg(t.kind == TypeKind::Bit ? f_.bitAsNumber(expr(e))
                                                                      : expr(e));
        return expr(e);
    }

    // CAST(e AS target) and CONVERT(target, e, style).
    QString cast(const Expr& e, const SqlType& target, int style) {
        const SqlType& source = e.type;
        if (source.kind == TypeKind::Null)
            return u"NULL"_qs;
        if (target.isInteger()) {
            if (isStringLiteral(e) || isNumberLiteral(e)) {
                const std::optional<qint64> v =
                    isStringLiteral(e)
                        ? parseInteger(e.text)
                        : std::optional<qint64>(qint64(std::trunc(e.text.toDouble())));
                if (!v)
                    conversionFailed(e, target);
            }
            const QString value =
                source.isDateTime() ? tsql(u"datetime_number(%1)"_qs).arg(expr(e)) : expr(e);
            return f_.integer(value, integerKindName(target.kind));
        }
        if (target.kind == TypeKind::Money || target.kind == TypeKind::SmallMoney)
            return money(e, target.kind == TypeKind::SmallMoney);
        if (target.kind == TypeKind::Decimal) {
            if (isStringLiteral(e) && !parseNumber(e.text, false))
                conversionFailed(e, target);
            if (isNumberLiteral(e))
                return roundedLiteral(e, target);
            return tsql(u"decimal(%1, %2, %3)"_qs)
                .arg(expr(e))
                .arg(target.precision)
                .arg(target.scale);
        }
        if (target.isApproximate()) {
            if (isStringLiteral(e) && !parseNumber(e.text, true))
                conversionFailed(e, target);
            return tsql(u"float(%1)"_qs).arg(expr(e));
        }
        if (target.kind == TypeKind::SmallDateTime)
            return toSmallDateTime(e, style);
        if (target.isDateTime())
            return source.isDateTime() ? expr(e) : toDateTime(e, target, style);
        if (target.isCharacter()) {
            const QString value = source.isCharacter() ? as(e, target) : text(e, style);
            if (target.length == SqlType::kUnlimited || target.isLongText())
                return value;
            // A char(n) is padded with blanks to its length.
            return f_.paddedChar(tsql(u"cut(%1, %2, %3)"_qs)
                                     .arg(value)
                                     .arg(target.length)
                                     .arg(target.isUnicode() ? 0 : 1),
                                 target);
        }
        return expr(e);
    }

    // A number literal rounded to a decimal's scale as SQL Server rounds it (half away from zero,
    // by its decimal digits), refused beyond the precision.
    static QString roundedLiteral(const Expr& e, const SqlType& d) {
        const double factor = std::pow(10.0, d.scale);
        const double scaled = QString::number(e.text.toDouble() * factor, 'g', 15).toDouble();
        const double rounded = std::round(scaled) / factor;
        if (std::abs(rounded) >= std::pow(10.0, d.precision - d.scale))
            throw SqlError(ErrorNumber::Overflow,
                           u"Arithmetic overflow error converting numeric to data type numeric."_qs,
                           e.position);
        return QString::number(rounded, 'f', d.scale);
    }

    // e as an amount of money: rounded to four decimals, refused outside money's range (or
    // smallmoney's, with small).
    QString money(const Expr& e, bool small) {
        if (isStringLiteral(e) && !parseNumber(e.text, false))
            throw SqlError(ErrorNumber::CharToMoney,
                           u"Cannot convert a char value to money. The char value has incorrect "
                           u"syntax."_qs,
                           e.position);
        if (isNumberLiteral(e)) {
            const QString rounded = roundedLiteral(e, SqlType::decimal(19, 4));
            if (!inMoneyRange(rounded.toDouble(), small))
                throw SqlError(ErrorNumber::Overflow, moneyOverflow(small), e.position);
            return rounded;
        }
        return tsql(u"money(%1, %2)"_qs).arg(expr(e)).arg(small ? 1 : 0);
    }

    // A string as a uniqueidentifier, refused when it is none.
    QString toGuid(const Expr& e) {
        if (!isStringLiteral(e))
            return tsql(u"guid(%1)"_qs).arg(expr(e));
        const std::optional<QString> guid = parseGuid(e.text);
        if (!guid)
            throw SqlError(ErrorNumber::GuidSyntax, kGuidSyntax.toString(), e.position);
        return quotedText(*guid);
    }

    // A whole-number constant of int's range that a smaller integer column cannot hold is
    // refused before anything runs, in SQL Server's words for a constant.
    static void checkIntegerConstant(const Expr& e, const SqlType& column) {
        if (column.kind != TypeKind::TinyInt && column.kind != TypeKind::SmallInt)
            return;
        const bool negated = e.kind == ExprKind::Unary && e.text == u"-" &&
                             e.args.front()->kind == ExprKind::Integer;
        if (e.kind != ExprKind::Integer && !negated)
            return;
        // Digits beyond int's range make a decimal constant, which overflows as an expression.
        bool ok = false;
        const qint64 written = (negated ? *e.args.front() : e).text.toLongLong(&ok);
        if (!ok || qAbs(written) > std::numeric_limits<qint32>::max())
            return;
        const qint64 v = negated ? -written : written;
        const bool tiny = column.kind == TypeKind::TinyInt;
        if (v >= (tiny ? 0 : -32768) && v <= (tiny ? 255 : 32767))
            return;
        throw SqlError(ErrorNumber::ConstantOverflow,
                       u"Arithmetic overflow error for data type %1, value = %2."_qs
                           .arg(integerKindName(column.kind))
                           .arg(v),
                       e.position);
    }

    // e as the value of a column of that type: converted, and refused when it does not fit.
    QString assigned(const Expr& e, const SqlType& column) {
        const SqlType& source = e.type;
        if (source.kind == TypeKind::Null || !column.isKnown() || !source.isKnown())
            return expr(e);
        checkIntegerConstant(e, column);
        // Whole numbers of another kind are checked against the column's range (a bit takes 1
        // for any other number); an int into a bigint needs no check.
        if (column.isInteger() && source.kind != column.kind &&
            !(column.kind == TypeKind::BigInt && source.isInteger()))
            return source.isCharacter() && !isStringLiteral(e) ? as(e, column) : cast(e, column, 0);
        if (column.kind == TypeKind::Decimal && source.kind != TypeKind::Decimal &&
            (!source.isInteger() || integerDigits(source.kind) > column.precision - column.scale))
            return cast(e, column, 0);
        // Money keeps four decimals.
        if ((column.kind == TypeKind::Money || column.kind == TypeKind::SmallMoney) &&
            source.kind != column.kind && !source.isInteger())
            return cast(e, column, 0);
        if (column.kind == TypeKind::Decimal && source.kind == TypeKind::Decimal &&
            (source.scale > column.scale ||
             source.precision - source.scale > column.precision - column.scale))
            return cast(e, column, 0);
        if ((column.kind == TypeKind::Money && source.kind != TypeKind::Money &&
             source.kind != TypeKind::SmallMoney) ||
            (column.kind == TypeKind::SmallMoney && source.kind != TypeKind::SmallMoney))
            return money(e, column.kind == TypeKind::SmallMoney);
        if (column.kind == TypeKind::SmallDateTime)
            return toSmallDateTime(e);
        if (column.kind == TypeKind::UniqueIdentifier && source.isCharacter())
            return toGuid(e);
        if (column.isDateTime() && !source.isDateTime())
            return toDateTime(e, column, 0);
        if ((column.kind == TypeKind::Binary || column.kind == TypeKind::VarBinary) &&
            column.length != SqlType::kUnlimited) {
            if (e.kind == ExprKind::Bytes && e.text.size() / 2 > column.length)
                truncated(e.position);
            return tsql(u"fit(%1, %2, 0)"_qs).arg(expr(e)).arg(column.length);
        }
        if ((column.isString()) && column.length != SqlType::kUnlimited) {
            if (isStringLiteral(e)) {
                const int length = column.isUnicode() ? int(e.text.size()) : codePageLength(e.text);
                if (length > column.length)
                    truncated(e.position);
                return expr(e);
            }
            const QString value = source.isCharacter() ? expr(e) : text(e);
            return tsql(u"fit(%1, %2, %3)"_qs)
                .arg(value)
                .arg(column.length)
                .arg(column.isUnicode() ? 0 : 1);
        }
        return as(e, column);
    }

    // ---- expressions

    // A text that its query groups by, outside an aggregate, is one of its group's values: the
    // group's texts are equal under the collation only.
    QString expr(const Expr& e) {
        const QString sql = plainExpr(e);
        if (groupedTexts_.isEmpty() || aggregating_ || !e.type.isCharacter() ||
            !groupedTexts_.contains(sql))
            return sql;
        return u"min("_qs + sql + u')';
    }

    QString plainExpr(const Expr& e) {
        switch (e.kind) {
        case ExprKind::Null:
            return u"NULL"_qs;
        case ExprKind::String:
        case ExprKind::NString:
            return quotedText(e.text);
        case ExprKind::Integer:
        case ExprKind::Decimal:
        case ExprKind::Float:
            return e.text;
        case ExprKind::Bytes:
            return f_.bytes((e.text.size() % 2 ? u"0"_qs : QString()) + e.text);
        case ExprKind::Column:
            if (e.qualifier.isEmpty())
                return quotedName(e.columnName.isEmpty() ? e.names.constLast() : e.columnName);
            return quotedName(e.qualifier) + u'.' + quotedName(e.columnName);
        case ExprKind::Star:
            return e.qualifier.isEmpty() ? u"*"_qs : quotedName(e.qualifier) + u".*"_qs;
        case ExprKind::Variable:
            if (e.parameter > 0)
                return f_.parameter(e.parameter, e.type);
            if (e.text == u"@@IDENTITY")
                return lastIdentity();
            if (e.text == u"@@VERSION")
                return f_.engineVersion();
            notTranslated(u"A variable"_qs, e.position);
        case ExprKind::Unary:
            return u"("_qs + e.text + u' ' + as(*e.args.front(), e.type) + u')';
        case ExprKind::Binary:
            return binary(e);
        case ExprKind::Function:
            return function(e);
        case ExprKind::Cast:
            return cast(*e.args.front(), e.castType, 0);
        case ExprKind::Convert:
            return cast(*e.args.front(), e.castType,
                        e.args.size() > 1 ? e.args[1]->text.toInt() : 0);
        case ExprKind::Case:
            return caseExpr(e);
        case ExprKind::Between:
            return between(e);
        case ExprKind::InList:
            return inList(e);
        case ExprKind::InQuery:
            return inQuery(e);
        case ExprKind::Like: {
            QString call = tsql(u"like("_qs) + expr(*e.args[0]) + u", "_qs + expr(*e.args[1]);
            if (e.args.size() > 2)
                call += u", "_qs + expr(*e.args[2]);
            call += u')';
            return e.negated ? u"(NOT "_qs + call + u')' : call;
        }
        case ExprKind::IsNull:
            return u"("_qs + expr(*e.args.front()) +
                   (e.negated ? u" IS NOT NULL)"_qs : u" IS NULL)"_qs);
        case ExprKind::Exists:
            return u"(EXISTS ("_qs + query(*e.query) + u"))"_qs;
        case ExprKind::Subquery:
            return u"("_qs + query(*e.query) + u')';
        case ExprKind::Collate:
            if (e.text.compare(kDatabaseCollation, Qt::CaseInsensitive) != 0)
                notTranslated(u"The collation "_qs + e.text, e.position);
            return u"("_qs + collated(expr(*e.args.front())) + u')';
        }
        return QString();
    }

    QString lastIdentity() const { return f_.lastIdentity(); }

    static bool isComparison(const QString& op) {
        return op == u"=" || op == u"<>" || op == u"<" || op == u">" || op == u"<=" || op == u">=";
    }

    // A string literal of a comparison: SQL Server compares texts as if the shorter one had
    // blanks to the other's length, so that trailing blanks of a literal count for nothing.
    QString comparedLiteral(const Expr& e, const SqlType& common) {
        // A compared char(n) needs none of its blanks.
        if (common.isCharacter() && e.type.isCharacter() && !isStringLiteral(e))
            return expr(e);
        if (!common.isCharacter() || !isStringLiteral(e))
            return as(e, common);
        qsizetype end = e.text.size();
        while (end > 0 && e.text[end - 1] == u' ')
            --end;
        return quotedText(e.text.left(end));
    }

    // The operand of a comparison that the value before it compares with, under the collation.
    QString comparedOperand(const Expr& e, const SqlType& common) {
        const QString value = comparedLiteral(e, common);
        return common.isCharacter() && e.kind != ExprKind::Collate ? collated(value) : value;
    }

    // A comparison's operands in their common type, the collation of the database for texts.
    std::pair<QString, QString> compared(const Expr& a, const Expr& b) {
        const SqlType common = higherType(a.type, b.type);
        QString left = comparedLiteral(a, common);
        QString right = comparedLiteral(b, common);
        if (common.isCharacter()) {
            if (a.kind != ExprKind::Collate)
                left = collated(left);
            if (b.kind != ExprKind::Collate)
                right = collated(right);
        }
        return {left, right};
    }

    // A text compared for equality, without the trailing blanks that count for nothing in it.
    QString trimmedText(const Expr& e, const SqlType& common) {
        const QString value = comparedLiteral(e, common);
        return isStringLiteral(e) ? value : f_.withoutTrailingBlanks(value);
    }

    // trimmed (trimmedText of e) under the collation.
    QString collatedText(const Expr& e, const QString& trimmed) {
        return e.kind == ExprKind::Collate && trimmed == expr(e) ? trimmed : collated(trimmed);
    }

    // A column's condition of being equal to one of the (trimmed) texts, as ranges its index
    // can find; empty when e is no column, the engine needs none, or the texts are too many for
    // a chain of ORs within the engine's depth of expressions.
    QString equalTextsRanges(const Expr& e, const QStringList& texts) {
        constexpr qsizetype kMostRanges = 64;
        if (e.kind != ExprKind::Column || texts.size() > kMostRanges)
            return QString();
        QStringList ranges;
        for (const QString& text : texts)
            ranges << f_.equalTextsRange(expr(e), text);
        if (ranges.isEmpty() || ranges.front().isEmpty())
            return QString();
        return ranges.size() == 1 ? ranges.front() : u"("_qs + ranges.join(u" OR "_qs) + u')';
    }

    // Texts are equal under the collation whatever trailing blanks they have. A column keeps
    // the use of its index through a range of the values that can be equal to the other side.
    QString textEquality(const Expr& a, const Expr& b, bool negated) {
        const SqlType common = higherType(a.type, b.type);
        const QString left = trimmedText(a, common), right = trimmedText(b, common);
        QString sql = u"("_qs + collatedText(a, left) + (negated ? u" <> "_qs : u" = "_qs) +
                      collatedText(b, right) + u')';
        if (negated)
            return sql;
        for (const auto& [column, other] : {std::pair(&a, right), std::pair(&b, left)}) {
            const QString range = equalTextsRanges(*column, {other});
            if (!range.isEmpty())
                sql = u"("_qs + range + u" AND "_qs + sql + u')';
        }
        return sql;
    }

    // a < b, <=, > or >= of texts under the collation, as if the shorter had trailing blanks to
    // the other's length. A column compared with a value keeps the use of its index: its own
    // order differs from the blank-less one only for values that are the other side followed
    // by blanks, which the range of values equal to it finds.
    QString textOrder(const Expr& a, const Expr& b, const QString& op) {
        const SqlType common = higherType(a.type, b.type);
        const QString left = trimmedText(a, common), right = trimmedText(b, common);
        const QString exact =
            u"("_qs + collatedText(a, left) + u' ' + op + u' ' + collatedText(b, right) + u')';
        const bool columnFirst = a.kind == ExprKind::Column && b.kind != ExprKind::Column;
        if (!columnFirst && !(b.kind == ExprKind::Column && a.kind != ExprKind::Column))
            return exact;
        const Expr& column = columnFirst ? a : b;
        const QString other = columnFirst ? right : left;
        const QString range = f_.equalTextsRange(expr(column), other);
        if (range.isEmpty())
            return exact;
        // The column's side of the operator: greater when it is the first and op is > or >=.
        const bool columnGreater = (op.startsWith(u'>')) == columnFirst;
        const QString plain = columnFirst ? u"("_qs + collated(expr(column)) + u' ' + op + u' ' +
                                                collatedText(b, right) + u')'
                                          : u"("_qs + collatedText(a, left) + u' ' + op + u' ' +
                                                collated(expr(column)) + u')';
        return columnGreater
                   ? u"("_qs + plain + u" AND "_qs + exact + u')'
                   : u"("_qs + plain + u" OR ("_qs + range + u" AND "_qs + exact + u"))"_qs;
    }

    QString binary(const Expr& e) {
        const Expr& a = *e.args[0];
        const Expr& b = *e.args[1];
        const QString& op = e.text;
        if (op == u"AND" || op == u"OR")
            return u"("_qs + expr(a) + u' ' + op + u' ' + expr(b) + u')';
        if ((op == u"=" || op == u"<>") && higherType(a.type, b.type).isCharacter())
            return textEquality(a, b, op == u"<>");
        if (isComparison(op) && higherType(a.type, b.type).isCharacter())
            return textOrder(a, b, op);
        if (isComparison(op)) {
            const auto [left, right] = compared(a, b);
            return u"("_qs + left + u' ' + op + u' ' + right + u')';
        }
        if (op == u"+" && e.type.isCharacter())
            return u"("_qs + as(a, e.type) + u" || "_qs + as(b, e.type) + u')';
        if (e.type.isDateTime())
            return dateArithmetic(e, a, b);
        const QString left = as(a, e.type), right = as(b, e.type);
        const bool money = e.type.kind == TypeKind::Money || e.type.kind == TypeKind::SmallMoney;
        if (op == u"/" && e.type.isInteger())
            return tsql(u"idiv("_qs) + left + u", "_qs + right + u')';
        // A product or quotient of money is money, of four decimals.
        if (op == u"/" || (op == u"*" && money)) {
            const QString sql = op == u"/" ? tsql(u"div("_qs) + left + u", "_qs + right + u')'
                                           : u"("_qs + left + u" * "_qs + right + u')';
            return money ? tsql(u"decimal(%1, %2, 4)"_qs)
                               .arg(sql)
                               .arg(e.type.kind == TypeKind::Money ? 19 : 10)
                         : sql;
        }
        if (op == u"%")
            return tsql(u"mod("_qs) + left + u", "_qs + right + u')';
        if (op == u"^")
            return u"(("_qs + left + u" | "_qs + right + u") - ("_qs + left + u" & "_qs + right +
                   u"))"_qs;
        const QString sql = u"("_qs + left + u' ' + op + u' ' + right + u')';
        // Whole numbers overflow their type as SQL Server's do.
        return e.type.isInteger() && (op == u"+" || op == u"-" || op == u"*")
                   ? f_.checkedInteger(sql, integerKindName(e.type.kind))
                   : sql;
    }

    // datetime + number of days, datetime - number, datetime - datetime.
    QString dateArithmetic(const Expr& e, const Expr& a, const Expr& b) {
        const SqlType datetime = SqlType::of(TypeKind::DateTime);
        if (e.text == u"+" || e.text == u"-") {
            const bool dateFirst = a.type.isDateTime() || !b.type.isDateTime();
            const Expr& date = dateFirst ? a : b;
            const Expr& days = dateFirst ? b : a;
            if (e.text == u"-" && days.type.isDateTime())
                return tsql(u"datetime_minus("_qs) + as(date, datetime) + u", "_qs +
                       as(days, datetime) + u')';
            if (e.text == u"-" && !dateFirst)
                notTranslated(u"A number minus a datetime"_qs, e.position);
            const QString amount = days.type.isCharacter()
                                       ? as(days, datetime) // SQL Server reads the text as a date
                                       : expr(days);
            if (days.type.isCharacter())
                return tsql(u"datetime_plus("_qs) + as(date, datetime) + u", "_qs +
                       (e.text == u"-" ? u"-"_qs : QString()) + tsql(u"datetime_number("_qs) +
                       amount + u"))"_qs;
            return tsql(u"datetime_plus("_qs) + as(date, datetime) + u", "_qs +
                   (e.text == u"-" ? u"-"_qs : QString()) + u"("_qs + amount + u"))"_qs;
        }
        notTranslated(u"The operator "_qs + e.text + u" on a datetime"_qs, e.position);
    }

    QString between(const Expr& e) {
        SqlType common = higherType(higherType(e.args[0]->type, e.args[1]->type), e.args[2]->type);
        // Texts as the two comparisons, which ignore trailing blanks.
        if (common.isCharacter()) {
            const QString both = u"("_qs + textOrder(*e.args[0], *e.args[1], u">="_qs) +
                                 u" AND "_qs + textOrder(*e.args[0], *e.args[2], u"<="_qs) + u')';
            return e.negated ? u"(NOT "_qs + both + u')' : both;
        }
        const QString value = as(*e.args[0], common);
        return u"("_qs + value + (e.negated ? u" NOT BETWEEN "_qs : u" BETWEEN "_qs) +
               comparedOperand(*e.args[1], common) + u" AND "_qs +
               comparedOperand(*e.args[2], common) + u')';
    }

    QString inList(const Expr& e) {
        SqlType common = SqlType::of(TypeKind::Null);
        for (const ExprPtr& a : e.args)
            common = higherType(common, a->type);
        if (common.isCharacter())
            return textInList(e, common);
        QStringList items;
        for (size_t i = 1; i < e.args.size(); ++i)
            items << comparedOperand(*e.args[i], common);
        return u"("_qs + as(*e.args.front(), common) + (e.negated ? u" NOT IN ("_qs : u" IN ("_qs) +
               items.join(u", "_qs) + u"))"_qs;
    }

    // IN of texts, equal whatever trailing blanks they have; a column keeps the use of its index.
    QString textInList(const Expr& e, const SqlType& common) {
        const Expr& value = *e.args.front();
        QStringList items, trimmed;
        for (size_t i = 1; i < e.args.size(); ++i) {
            trimmed << trimmedText(*e.args[i], common);
            items << collatedText(*e.args[i], trimmed.constLast());
        }
        const QString sql = u"("_qs + collatedText(value, trimmedText(value, common)) +
                            (e.negated ? u" NOT IN ("_qs : u" IN ("_qs) + items.join(u", "_qs) +
                            u"))"_qs;
        const QString ranges = e.negated ? QString() : equalTextsRanges(value, trimmed);
        return ranges.isEmpty() ? sql : u"("_qs + ranges + u" AND "_qs + sql + u')';
    }

    // IN of a subquery's texts compares them under the collation, whatever trailing blanks
    // they have: the subquery answers its texts as keys of the collation.
    QString inQuery(const Expr& e) {
        const Expr& value = *e.args.front();
        const std::vector<SqlType>& types = e.query->columnTypes;
        const bool texts =
            value.type.isCharacter() && !types.empty() && types.front().isCharacter();
        QString subquery;
        {
            const QScopedValueRollback collatedItems(collatedItemsOf_,
                                                     texts ? e.query.get() : collatedItemsOf_);
            subquery = query(*e.query);
        }
        const QString left = texts ? f_.groupKey(expr(value)) : expr(value);
        return u"("_qs + left + (e.negated ? u" NOT IN ("_qs : u" IN ("_qs) + subquery + u"))"_qs;
    }

    // The operand of a simple CASE or one of its WHEN values: texts compare equal whatever
    // trailing blanks they have.
    QString caseValue(const Expr& e, const SqlType& compare) {
        if (!compare.isCharacter())
            return comparedOperand(e, compare);
        return collatedText(e, trimmedText(e, compare));
    }

    QString caseExpr(const Expr& e) {
        QString sql = u"CASE"_qs;
        const size_t first = e.hasOperand ? 1 : 0;
        const size_t pairsEnd = e.args.size() - (e.hasElse ? 1 : 0);
        SqlType compare = e.hasOperand ? e.args.front()->type : SqlType{};
        if (e.hasOperand) {
            for (size_t i = first; i < pairsEnd; i += 2)
                compare = higherType(compare, e.args[i]->type);
            sql += u' ' + caseValue(*e.args.front(), compare);
        }
        for (size_t i = first; i < pairsEnd; i += 2) {
            sql +=
                u" WHEN "_qs + (e.hasOperand ? caseValue(*e.args[i], compare) : expr(*e.args[i]));
            sql += u" THEN "_qs + as(*e.args[i + 1], e.type);
        }
        if (e.hasElse)
            sql += u" ELSE "_qs + as(*e.args.back(), e.type);
        return sql + u" END"_qs;
    }

    // ---- functions

    QString args(const Expr& e, size_t from, const SqlType& type) {
        QStringList list;
        for (size_t i = from; i < e.args.size(); ++i)
            list << (type.isKnown() ? as(*e.args[i], type) : expr(*e.args[i]));
        return list.join(u", "_qs);
    }

    QString call(const QString& name, const QStringList& list) {
        return name + u'(' + list.join(u", "_qs) + u')';
    }

    QString function(const Expr& e) {
        const QString& name = e.text;
        const SqlType str = SqlType::string(TypeKind::NVarChar, SqlType::kUnlimited);
        const SqlType integer = SqlType::of(TypeKind::Int);
        const SqlType datetime = SqlType::of(TypeKind::DateTime);
        const auto arg = [&](size_t i, const SqlType& t) { return as(*e.args[i], t); };
        if (name == u"GETDATE")
            return tsql(u"getdate()"_qs);
        if (name == u"GETUTCDATE")
            return tsql(u"getutcdate()"_qs);
        if (name == u"DATEADD")
            return call(tsql(u"dateadd"_qs), {expr(*e.args[0]), arg(1, integer), arg(2, datetime)});
        if (name == u"DATEDIFF")
            return call(tsql(u"datediff"_qs),
                        {expr(*e.args[0]), arg(1, datetime), arg(2, datetime)});
        if (name == u"DATEPART" || name == u"DATENAME")
            return call(tsql(name.toLower()), {expr(*e.args[0]), arg(1, datetime)});
        if (name == u"YEAR" || name == u"MONTH" || name == u"DAY")
            return call(tsql(u"datepart"_qs), {quotedText(name.toLower()), arg(0, datetime)});
        if (name == u"LEN")
            return call(tsql(u"len"_qs), {arg(0, str)});
        if (name == u"DATALENGTH")
            return dataLength(e);
        if (name == u"CHARINDEX")
            return call(tsql(u"charindex"_qs),
                        {arg(0, str), arg(1, str), e.args.size() > 2 ? arg(2, integer) : u"1"_qs});
        if (name == u"PATINDEX")
            return call(tsql(u"patindex"_qs), {arg(0, str), arg(1, str)});
        if (name == u"SUBSTRING")
            return call(tsql(u"substring"_qs), {arg(0, str), arg(1, integer), arg(2, integer)});
        if (name == u"LEFT" || name == u"RIGHT")
            return call(tsql(name.toLower()), {arg(0, str), arg(1, integer)});
        if (name == u"LTRIM" || name == u"RTRIM")
            return call(name.toLower(), {arg(0, str), u"' '"_qs});
        if (name == u"UPPER" || name == u"LOWER" || name == u"REVERSE" || name == u"ASCII" ||
            name == u"UNICODE" || name == u"ISNUMERIC" || name == u"ISDATE")
            return call(tsql(name.toLower()), {arg(0, str)});
        if (name == u"REPLACE")
            return call(tsql(u"replace"_qs), {arg(0, str), arg(1, str), arg(2, str)});
        if (name == u"STUFF")
            return call(tsql(u"stuff"_qs),
                        {arg(0, str), arg(1, integer), arg(2, integer), arg(3, str)});
        if (name == u"REPLICATE")
            return call(tsql(u"replicate"_qs), {arg(0, str), arg(1, integer)});
        if (name == u"SPACE")
            return call(tsql(u"replicate"_qs), {u"' '"_qs, arg(0, integer)});
        if (name == u"STR")
            return call(tsql(u"str"_qs), {arg(0, SqlType::of(TypeKind::Float)),
                                          e.args.size() > 1 ? arg(1, integer) : u"10"_qs,
                                          e.args.size() > 2 ? arg(2, integer) : u"0"_qs});
        if (name == u"CHAR" || name == u"NCHAR")
            return call(tsql(u"char"_qs), {arg(0, integer)});
        if (name == u"ISNULL")
            return call(u"coalesce"_qs, {as(*e.args[0], e.type), as(*e.args[1], e.type)});
        if (name == u"NULLIF") {
            // The first value as it is, not as the collation compares it.
            if (higherType(e.args[0]->type, e.args[1]->type).isCharacter())
                return u"(CASE WHEN "_qs + textEquality(*e.args[0], *e.args[1], false) +
                       u" THEN NULL ELSE "_qs + as(*e.args[0], e.type) + u" END)"_qs;
            const auto [left, right] = compared(*e.args[0], *e.args[1]);
            return call(u"nullif"_qs, {left, right});
        }
        if (name == u"COALESCE")
            return u"coalesce("_qs + args(e, 0, e.type) +
                   (e.args.size() == 1 ? u", NULL)"_qs : u")"_qs);
        return numericFunction(e);
    }

    QString numericFunction(const Expr& e) {
        const QString& name = e.text;
        const SqlType number = e.type.isNumeric() ? e.type : SqlType::of(TypeKind::Float);
        const SqlType integer = SqlType::of(TypeKind::Int);
        if (name == u"ROUND")
            return call(tsql(u"round"_qs), {as(*e.args[0], number), as(*e.args[1], integer),
                                            e.args.size() > 2 ? as(*e.args[2], integer) : u"0"_qs});
        if (name == u"CEILING" || name == u"FLOOR" || name == u"SIGN" || name == u"SQRT")
            return call(tsql(name.toLower()), {as(*e.args[0], number)});
        if (name == u"ABS")
            return call(u"abs"_qs, {as(*e.args[0], number)});
        if (name == u"POWER")
            return call(tsql(u"power"_qs),
                        {as(*e.args[0], number), as(*e.args[1], SqlType::of(TypeKind::Float)),
                         e.type.isInteger() ? u"1"_qs : u"0"_qs});
        if (name == u"SQUARE")
            return call(tsql(u"power"_qs),
                        {as(*e.args[0], SqlType::of(TypeKind::Float)), u"2"_qs, u"0"_qs});
        if (name == u"PI")
            return u"3.14159265358979"_qs;
        if (name == u"NEWID")
            return tsql(u"newid()"_qs);
        if (name == u"SCOPE_IDENTITY")
            return lastIdentity();
        if (name == u"DB_NAME")
            return tsql(u"db_name()"_qs);
        // The server signs in to its database as its owner, from its own machine.
        if (name == u"USER_NAME")
            return quotedText(u"dbo"_qs);
        if (name == u"HOST_NAME")
            return quotedText(QSysInfo::machineHostName());
        const SqlType text = SqlType::string(TypeKind::NVarChar, SqlType::kUnlimited);
        if (name == u"IDENT_CURRENT") {
            const std::optional<QString> current = f_.identCurrent(as(*e.args[0], text));
            if (!current)
                notTranslated(u"IDENT_CURRENT"_qs, e.position);
            return *current;
        }
        if (name == u"OBJECT_ID")
            return f_.objectId(as(*e.args[0], text));
        if (name == u"COL_LENGTH")
            return f_.columnLength(as(*e.args[0], text), as(*e.args[1], text));
        return aggregate(e);
    }

    QString aggregate(const Expr& e) {
        const QScopedValueRollback aggregating(aggregating_, true);
        const QString distinct = e.distinct ? u"DISTINCT "_qs : QString();
        const QString& name = e.text;
        if (name == u"COUNT" || name == u"COUNT_BIG") {
            if (e.star)
                return u"count(*)"_qs;
            const Expr& counted = *e.args[0];
            // Distinct texts are those that differ under the collation.
            const QString value = e.distinct && counted.type.isCharacter()
                                      ? f_.groupKey(expr(counted))
                                      : expr(counted);
            return u"count("_qs + distinct + value + u')';
        }
        const Expr& a = *e.args.front();
        if (name == u"AVG" && a.type.isInteger())
            // SQL Server's average of whole numbers is a whole number, cut toward zero.
            return u"(sum("_qs + distinct + expr(a) + u") / count("_qs + distinct + expr(a) +
                   u"))"_qs;
        if (name == u"SUM" || name == u"AVG") {
            const SqlType number = a.type.isNumeric() ? a.type : SqlType::of(TypeKind::Float);
            return name.toLower() + u'(' + distinct + as(a, number) + u')';
        }
        if (name == u"MIN" || name == u"MAX") {
            const QString value = expr(a);
            return a.type.isCharacter() ? f_.textExtreme(name.toLower(), value)
                                        : name.toLower() + u'(' + distinct + value + u')';
        }
        notTranslated(u"The function "_qs + name, e.position);
    }

    QString dataLength(const Expr& e) {
        const Expr& a = *e.args.front();
        const SqlType& t = a.type;
        if (t.isCharacter())
            return call(tsql(u"datalength"_qs), {as(a, t), t.isUnicode() ? u"0"_qs : u"1"_qs});
        if (t.isBinary())
            return call(u"length"_qs, {expr(a)});
        const int bytes = storageLength(t);
        return u"(CASE WHEN "_qs + expr(a) + u" IS NULL THEN NULL ELSE "_qs +
               QString::number(bytes) + u" END)"_qs;
    }

    // ---- queries

    // numbered: the items named __c1, __c2... for a query around it; extra: more items.
    // The texts of the select list, HAVING and ORDER BY that the query groups by are written as
    // one value of their group (groupedTexts_ stays set for the ORDER BY after the core).
    QString core(const SelectCore& c, bool numbered = false, const QString& extra = {}) {
        groupedTexts_.clear();
        QStringList groups, texts;
        const auto groupBy = [&](const Expr& g) {
            const QString written = expr(g);
            groups << (g.type.isCharacter() ? f_.groupKey(written) : written);
            if (g.type.isCharacter())
                texts << written;
        };
        for (const ExprPtr& g : c.groupBy)
            groupBy(*g);
        // DISTINCT of columns is a grouping by them, so that texts are distinct under the
        // collation.
        const bool distinctColumns = distinctAsGroups(c);
        if (distinctColumns) {
            for (const SelectItem& item : c.items) {
                if (!isLiteral(*item.expr))
                    groupBy(*item.expr);
            }
        }
        groupedTexts_ = texts;
        QString sql = u"SELECT "_qs;
        if (c.distinct && !distinctColumns)
            sql += u"DISTINCT "_qs;
        QStringList items;
        const bool collatedItems =
            collatedItemsOf_ &&
            std::any_of(collatedItemsOf_->cores.begin(), collatedItemsOf_->cores.end(),
                        [&](const SelectCore& of) { return &of == &c; });
        for (const SelectItem& item : c.items) {
            const Expr& e = *item.expr;
            QString value = expr(e);
            if (collatedItems && e.type.isCharacter())
                value = f_.groupKey(value);
            if (numbered)
                value += u" AS "_qs + quotedName(u"__c%1"_qs.arg(items.size() + 1));
            else if (!item.alias.isEmpty())
                value += u" AS "_qs + quotedName(item.alias);
            else if (e.kind == ExprKind::Column)
                value += u" AS "_qs + quotedName(e.names.constLast());
            items << value;
        }
        if (!extra.isEmpty())
            items << extra;
        sql += items.join(u", "_qs);
        groupedTexts_.clear();
        if (!c.from.empty())
            sql += u" FROM "_qs + sources(c.from);
        if (c.where)
            sql += u" WHERE "_qs + expr(*c.where);
        if (!groups.isEmpty())
            sql += u" GROUP BY "_qs + groups.join(u", "_qs);
        groupedTexts_ = texts;
        if (c.having)
            sql += u" HAVING "_qs + expr(*c.having);
        return sql;
    }

    // DISTINCT of texts is a grouping by the items (but constants), unless an item cannot be
    // grouped by.
    static bool distinctAsGroups(const SelectCore& c) {
        if (!c.distinct || !c.groupBy.empty() || c.having)
            return false;
        bool text = false;
        for (const SelectItem& item : c.items) {
            const Expr& e = *item.expr;
            if (!groupable(e))
                return false;
            text = text || (e.type.isCharacter() && !isLiteral(e));
        }
        return text;
    }

    static bool isLiteral(const Expr& e) {
        return e.kind == ExprKind::Null || isStringLiteral(e) || isNumberLiteral(e) ||
               e.kind == ExprKind::Bytes;
    }

    // An expression a query may group by: one of the row's values, without an aggregate, a
    // subquery or a variable.
    static bool groupable(const Expr& e) {
        switch (e.kind) {
        case ExprKind::Star:
        case ExprKind::Variable:
        case ExprKind::Exists:
        case ExprKind::Subquery:
        case ExprKind::InQuery:
            return false;
        case ExprKind::Function:
            if (const Builtin* b = builtin(e.text); b && b->aggregate)
                return false;
            break;
        default:
            break;
        }
        return std::all_of(e.args.begin(), e.args.end(),
                           [](const ExprPtr& a) { return !a || groupable(*a); });
    }

    QString limit(const SelectCore& c, const QString& body) {
        if (!c.top)
            return QString();
        const Top& top = *c.top;
        if (top.withTies)
            notTranslated(u"TOP ... WITH TIES"_qs, top.position);
        const QString count = as(*top.count, SqlType::of(TypeKind::BigInt));
        if (!top.percent)
            return u" LIMIT "_qs + count;
        if (top.count->kind != ExprKind::Integer)
            notTranslated(u"TOP PERCENT of anything but a whole number"_qs, top.position);
        // SQL Server rounds the number of rows up.
        return u" LIMIT (SELECT (count(*) * "_qs + count + u" + 99) / 100 FROM ("_qs + body +
               u") AS "_qs + quotedName(u"__counted"_qs) + u')';
    }

    QString orderBy(const Query& q) {
        if (q.orderBy.empty())
            return QString();
        QStringList items;
        for (const OrderItem& item : q.orderBy) {
            const Expr& e =
                q.cores.size() == 1 ? selectedColumn(q.cores.front(), *item.expr) : *item.expr;
            QString value = e.kind == ExprKind::Integer ? e.text : expr(e);
            if (e.kind != ExprKind::Integer && e.kind != ExprKind::Collate && e.type.isCharacter())
                value = collated(value);
            // A position that names a text orders under the collation, as its name would.
            if (e.kind == ExprKind::Integer && q.cores.size() == 1 && !hasStar(q.cores.front())) {
                const Expr& named = orderedExpr(q.cores.front(), e);
                if (named.kind != ExprKind::Collate && named.type.isCharacter())
                    value = collated(expr(named));
            }
            items << value + (item.descending ? u" DESC"_qs : QString());
        }
        return u" ORDER BY "_qs + items.join(u", "_qs);
    }

    static bool hasStar(const SelectCore& c) {
        return std::any_of(c.items.begin(), c.items.end(), [](const SelectItem& item) {
            return item.expr->kind == ExprKind::Star;
        });
    }

    // The select-list item an ORDER BY term names by its position or its alias, else the term.
    static const Expr& orderedExpr(const SelectCore& c, const Expr& term) {
        if (term.kind == ExprKind::Integer)
            return *c.items[size_t(term.text.toInt() - 1)].expr;
        if (term.kind == ExprKind::Column && term.qualifier.isEmpty()) {
            for (const SelectItem& item : c.items) {
                const QString name = !item.alias.isEmpty() ? item.alias
                                     : item.expr->kind == ExprKind::Column
                                         ? item.expr->names.constLast()
                                         : QString();
                if (name.compare(term.columnName, Qt::CaseInsensitive) == 0)
                    return *item.expr;
            }
        }
        return term;
    }

    // The column of the select list that an ORDER BY term names, else the term: a collated
    // name orders by the column itself, since PostgreSQL reads a name inside an expression as
    // a column of the tables, never as an output name, whose case may differ from the column's.
    static const Expr& selectedColumn(const SelectCore& c, const Expr& term) {
        if (term.kind != ExprKind::Column)
            return term;
        const Expr& named = orderedExpr(c, term);
        return named.kind == ExprKind::Column ? named : term;
    }

    // TOP n WITH TIES: the rows whose rank in the ORDER BY is at most n.
    QString withTies(const Query& q) {
        const SelectCore& c = q.cores.front();
        const Top& top = *c.top;
        if (q.orderBy.empty())
            throw SqlError(1062,
                           u"The TOP N WITH TIES clause is not allowed without a corresponding "
                           u"ORDER BY clause."_qs,
                           top.position);
        if (top.percent)
            notTranslated(u"TOP ... PERCENT WITH TIES"_qs, top.position);
        for (const SelectItem& item : c.items) {
            if (item.expr->kind == ExprKind::Star)
                notTranslated(u"TOP ... WITH TIES of *"_qs, item.position);
        }
        QStringList terms;
        for (const OrderItem& item : q.orderBy) {
            const Expr& e = orderedExpr(c, *item.expr);
            QString value = expr(e);
            if (e.kind != ExprKind::Collate && e.type.isCharacter())
                value = collated(value);
            terms << value + (item.descending ? u" DESC"_qs : QString());
        }
        const QString inner = core(c, true,
                                   u"RANK() OVER (ORDER BY "_qs + terms.join(u", "_qs) +
                                       u") AS "_qs + quotedName(u"__rank"_qs));
        return u"SELECT "_qs + namedColumns(q) + u" FROM ("_qs + inner + u") AS "_qs +
               quotedName(u"__ties"_qs) + u" WHERE "_qs + quotedName(u"__rank"_qs) + u" <= "_qs +
               as(*top.count, SqlType::of(TypeKind::BigInt)) + u" ORDER BY "_qs +
               quotedName(u"__rank"_qs);
    }

    // The columns __c1, __c2... of a query inside, under the names of q's result.
    QString namedColumns(const Query& q) {
        QStringList outer;
        for (qsizetype i = 0; i < qsizetype(q.cores.front().items.size()); ++i)
            outer << quotedName(u"__c%1"_qs.arg(i + 1)) + u" AS "_qs + quotedName(resultName(q, i));
        return outer.join(u", "_qs);
    }

    // The name of q's result column i; an expression without one is named by its text, as the
    // engine would name it.
    QString resultName(const Query& q, qsizetype i) {
        const QString name = q.columnNames.value(i);
        return name.isEmpty() ? expr(*q.cores.front().items[size_t(i)].expr) : name;
    }

    // The column of the result that an ORDER BY term names: by its position, as the select-list
    // item it repeats or names by its alias, or by the name of a union's column; -1 for none.
    qsizetype orderedColumn(const Query& q, const Expr& term) {
        if (term.kind == ExprKind::Integer)
            return term.text.toInt() - 1;
        const SelectCore& first = q.cores.front();
        const Expr& named = orderedExpr(first, term);
        for (size_t i = 0; i < first.items.size(); ++i) {
            if (first.items[i].expr.get() == &named || expr(*first.items[i].expr) == expr(term))
                return qsizetype(i);
        }
        if (term.kind != ExprKind::Column || !term.qualifier.isEmpty())
            return -1;
        for (qsizetype i = 0; i < q.columnNames.size(); ++i) {
            if (q.columnNames[i].compare(term.columnName, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    // A DISTINCT or a UNION ordered by its columns: numbered, its columns numbered, inside a
    // query that orders them under the collation (PostgreSQL orders these by the result's
    // columns alone) and gives them their names; empty when a term names no column.
    QString orderedByColumns(const Query& q, const QString& numbered, const QString& limitSql) {
        if (hasStar(q.cores.front()))
            return QString();
        QStringList terms;
        for (const OrderItem& item : q.orderBy) {
            const qsizetype i = orderedColumn(q, *item.expr);
            if (i < 0 || i >= qsizetype(q.columnTypes.size()))
                return QString();
            const QString column = quotedName(u"__c%1"_qs.arg(i + 1));
            terms << (q.columnTypes[size_t(i)].isCharacter() ? collated(column) : column) +
                         (item.descending ? u" DESC"_qs : QString());
        }
        return u"SELECT "_qs + namedColumns(q) + u" FROM ("_qs + numbered + u") AS "_qs +
               quotedName(u"__ordered"_qs) + u" ORDER BY "_qs + terms.join(u", "_qs) + limitSql;
    }

    QString query(const Query& q) {
        // A subquery has groups of its own; the query around it keeps its.
        const QScopedValueRollback outerGroups(groupedTexts_);
        groupedTexts_.clear();
        if (q.cores.size() == 1 && q.cores.front().top && q.cores.front().top->withTies)
            return withTies(q);
        if (q.cores.size() == 1) {
            const SelectCore& c = q.cores.front();
            if (c.distinct && !q.orderBy.empty()) {
                const QString numbered = core(c, true);
                const QString ordered = orderedByColumns(q, numbered, limit(c, numbered));
                if (!ordered.isEmpty())
                    return ordered;
            }
            const QString body = core(c);
            return body + orderBy(q) + limit(c, body);
        }
        const QString sql = unionOf(q, false);
        if (q.orderBy.empty())
            return sql;
        const QString ordered = orderedByColumns(q, unionOf(q, true), QString());
        return ordered.isEmpty() ? sql + orderBy(q) : ordered;
    }

    // The SELECTs of q joined by UNION [ALL]; numbered: the first one's columns named __c1...
    // The engines' UNION tells apart texts that are equal under the collation: a UNION of texts
    // is the rows of the SELECTs before it grouped by their columns, each text under the
    // collation answering one value of its group.
    QString unionOf(const Query& q, bool numbered) {
        // The SELECTs up to the last UNION without ALL come out distinct together.
        size_t distinctEnd = 0;
        for (size_t i = 0; i < q.unionAll.size(); ++i) {
            if (!q.unionAll[i])
                distinctEnd = i + 2;
        }
        const bool texts = std::any_of(q.columnTypes.begin(), q.columnTypes.end(),
                                       [](const SqlType& t) { return t.isCharacter(); });
        if (distinctEnd == 0 || !texts || hasStar(q.cores.front()))
            return unionedCores(q, numbered, 0, q.cores.size(), false);
        QStringList columns, groups;
        for (qsizetype i = 0; i < qsizetype(q.columnTypes.size()); ++i) {
            const QString column = quotedName(u"__c%1"_qs.arg(i + 1));
            const bool text = q.columnTypes[size_t(i)].isCharacter();
            columns << (text ? u"min("_qs + column + u')' : column) + u" AS "_qs +
                           (numbered ? column : quotedName(resultName(q, i)));
            groups << (text ? f_.groupKey(column) : column);
        }
        QString sql = u"SELECT "_qs + columns.join(u", "_qs) + u" FROM ("_qs +
                      unionedCores(q, true, 0, distinctEnd, true) + u") AS "_qs +
                      quotedName(u"__union"_qs) + u" GROUP BY "_qs + groups.join(u", "_qs);
        if (distinctEnd < q.cores.size())
            sql += u" UNION ALL "_qs + unionedCores(q, false, distinctEnd, q.cores.size(), false);
        return sql;
    }

    // The SELECTs [from, to) of q joined as the query joins them, or all by UNION ALL;
    // numbered: the first one's columns named __c1...
    QString unionedCores(const Query& q, bool numbered, size_t from, size_t to, bool all) {
        QString sql;
        for (size_t i = from; i < to; ++i) {
            if (i > from)
                sql += all || q.unionAll[i - 1] ? u" UNION ALL "_qs : u" UNION "_qs;
            const SelectCore& c = q.cores[i];
            const QString body = core(c, numbered && i == from);
            // A TOP belongs to its own SELECT, not to the union.
            sql += c.top ? u"SELECT * FROM ("_qs + body + limit(c, body) + u") AS "_qs +
                               quotedName(u"__top%1"_qs.arg(i + 1))
                         : body;
        }
        return sql;
    }

    QString source(const TableRef& ref) {
        switch (ref.kind) {
        case TableRef::Kind::Named:
            if (ref.table && ref.table == systemView(ref.names))
                return u"("_qs + f_.systemView(ref.table->name) + u") AS "_qs +
                       quotedName(ref.exposedName());
            return quotedName(ref.table ? ref.table->name : ref.names.constLast()) + u" AS "_qs +
                   quotedName(ref.exposedName());
        case TableRef::Kind::Derived:
            return u"("_qs + query(*ref.query) + u") AS "_qs + quotedName(ref.alias);
        case TableRef::Kind::Join:
            break;
        }
        static const QStringList joins = {u" JOIN "_qs, u" LEFT JOIN "_qs, u" RIGHT JOIN "_qs,
                                          u" FULL JOIN "_qs, u" CROSS JOIN "_qs};
        // Joins chain from the left without parentheses, so that every table of the chain
        // stays a table of the statement (with its rowid); a join on the right is nested.
        const bool nested = ref.right->kind == TableRef::Kind::Join;
        QString sql = source(*ref.left) + joins[int(ref.join)] +
                      (nested ? u"("_qs + source(*ref.right) + u')' : source(*ref.right));
        if (ref.on)
            sql += u" ON "_qs + expr(*ref.on);
        return sql;
    }

    QString sources(const std::vector<TableRefPtr>& from) {
        QStringList list;
        for (const TableRefPtr& ref : from)
            list << source(*ref);
        return list.join(u", "_qs);
    }

    // ---- statements

    // A table whose name starts with one # is the session's own: the engine's temporary table,
    // which no other connection sees and which ends with the connection. One with ## is seen by
    // every session, a table of the database that its maker drops when it ends.
    static QString createTable(const QString& name) {
        const bool temporary = name.startsWith(u'#') && !name.startsWith(u"##");
        return (temporary ? u"CREATE TEMP TABLE "_qs : u"CREATE TABLE "_qs) + quotedName(name);
    }

    void write(const SelectStatement& s) {
        const QStringList& into = s.query.cores.front().into;
        if (into.isEmpty()) {
            out_ << query(s.query);
            return;
        }
        // SELECT ... INTO: a table of the result's columns with their types, then its rows.
        QStringList columns;
        std::vector<ColumnDefinition> madeColumns;
        for (qsizetype i = 0; i < s.query.columnNames.size(); ++i) {
            const SqlType& t = s.query.columnTypes[size_t(i)];
            const SqlType type = t.kind == TypeKind::Null ? SqlType::of(TypeKind::Int) : t;
            columns << (quotedName(s.query.columnNames[i]) + u' ' +
                        (type.isKnown() ? f_.columnType(type) : QString()))
                           .trimmed();
            ColumnDefinition made;
            made.name = s.query.columnNames[i];
            made.type = type;
            made.position = s.query.position;
            madeColumns.push_back(std::move(made));
        }
        out_ << createTable(into.constLast()) + u" ("_qs + columns.join(u", "_qs) + u')';
        out_ << f_.afterColumnsMade(into.constLast(), madeColumns);
        out_ << u"INSERT INTO "_qs + quotedName(into.constLast()) + u' ' + query(s.query);
    }

    void write(const InsertStatement& s) {
        const TableInfo& table = *s.resolvedTable;
        QStringList columns;
        std::vector<SqlType> types;
        for (const QString& c : s.columns) {
            columns << quotedName(c);
            types.push_back(table.column(c)->type);
        }
        const QString target =
            quotedName(table.name) +
            (columns.isEmpty() ? QString() : u" ("_qs + columns.join(u", "_qs) + u')');
        if (s.defaultValues) {
            out_ << u"INSERT INTO "_qs + quotedName(table.name) + u" DEFAULT VALUES"_qs;
            return;
        }
        if (s.query) {
            insertSelect(s, target, types);
            return;
        }
        QStringList rows;
        for (const std::vector<ExprPtr>& row : s.rows) {
            QStringList values;
            for (size_t i = 0; i < row.size(); ++i)
                values << assigned(*row[i], types[i]);
            rows << u"("_qs + values.join(u", "_qs) + u')';
        }
        out_ << u"INSERT INTO "_qs + target + u" VALUES "_qs + rows.join(u", "_qs);
    }

    // The rows of the query, each value converted for its column, through a common table
    // expression that names the query's columns.
    void insertSelect(const InsertStatement& s, const QString& target,
                      const std::vector<SqlType>& types) {
        const QString source = quotedName(u"__source"_qs);
        QStringList names, values;
        for (size_t i = 0; i < types.size(); ++i) {
            Expr column;
            column.kind = ExprKind::Column;
            column.qualifier = u"__source"_qs;
            column.columnName = u"c%1"_qs.arg(i + 1);
            column.type = s.query->columnTypes[i];
            names << quotedName(column.columnName);
            values << assigned(column, types[i]);
        }
        out_ << u"WITH "_qs + source + u'(' + names.join(u", "_qs) + u") AS ("_qs +
                    query(*s.query) + u") INSERT INTO "_qs + target + u" SELECT "_qs +
                    values.join(u", "_qs) + u" FROM "_qs + source;
    }

    void write(const UpdateStatement& s) {
        const TableInfo& table = *s.target->table;
        QStringList columns, values;
        for (const Assignment& a : s.assignments) {
            if (!a.value)
                notTranslated(u"SET column = DEFAULT"_qs, a.position);
            columns << quotedName(a.column.front());
            values << assigned(*a.value, table.column(a.column.front())->type);
        }
        const QString where = s.where ? u" WHERE "_qs + expr(*s.where) : QString();
        if (!s.targetSource) {
            QStringList sets;
            for (qsizetype i = 0; i < columns.size(); ++i)
                sets << columns[i] + u" = "_qs + values[i];
            out_ << u"UPDATE "_qs + quotedName(table.name) + u" SET "_qs + sets.join(u", "_qs) +
                        (s.from.empty() ? QString() : u" FROM "_qs + sources(s.from)) + where;
            return;
        }
        // The FROM clause names the target: each row it joins gives the new values of the row of
        // the target with the same rowid, computed where the FROM clause's tables are in scope.
        const QString from = quotedName(u"__from"_qs);
        QStringList computed{f_.rowId(quotedName(s.targetSource->exposedName())) + u" AS "_qs +
                             quotedName(u"__rowid"_qs)};
        QStringList sets;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString name = quotedName(u"__v%1"_qs.arg(i + 1));
            computed << values[i] + u" AS "_qs + name;
            sets << columns[i] + u" = "_qs + from + u'.' + name;
        }
        out_ << u"UPDATE "_qs + quotedName(table.name) + u" AS "_qs + quotedName(u"__target"_qs) +
                    u" SET "_qs + sets.join(u", "_qs) + u" FROM (SELECT "_qs +
                    computed.join(u", "_qs) + u" FROM "_qs + sources(s.from) + where + u") AS "_qs +
                    from + u" WHERE "_qs + f_.rowId(quotedName(u"__target"_qs)) + u" = "_qs + from +
                    u'.' + quotedName(u"__rowid"_qs);
    }

    void write(const DeleteStatement& s) {
        const TableInfo& table = *s.target->table;
        QString sql = u"DELETE FROM "_qs + quotedName(table.name);
        if (s.from.empty()) {
            if (s.where)
                sql += u" WHERE "_qs + expr(*s.where);
        } else if (s.targetSource) {
            sql += u" WHERE "_qs + f_.rowId(quotedName(table.name)) + u" IN (SELECT "_qs +
                   f_.rowId(quotedName(s.targetSource->exposedName())) + u" FROM "_qs +
                   sources(s.from) + (s.where ? u" WHERE "_qs + expr(*s.where) : QString()) + u')';
        } else {
            sql += u" WHERE EXISTS (SELECT 1 FROM "_qs + sources(s.from) +
                   (s.where ? u" WHERE "_qs + expr(*s.where) : QString()) + u')';
        }
        out_ << sql;
    }

    void write(const TruncateStatement& s) { out_ << f_.truncate(*s.resolvedTable); }

    // inKey: the column is in the table's primary key, which takes no NULL in SQL Server (SQLite
    // lets a key that is not an INTEGER PRIMARY KEY hold NULL unless told otherwise).
    QString columnDefinition(const ColumnDefinition& c, bool identityKey, bool inKey) {
        QString sql = quotedName(c.name) + u' ';
        if (identityKey)
            return sql + f_.identityKey(c);
        sql += f_.columnType(c.type);
        if ((c.nullable.has_value() && !*c.nullable) || inKey || c.primaryKey)
            sql += u" NOT NULL"_qs;
        if (c.primaryKey)
            sql += u" PRIMARY KEY"_qs;
        if (c.unique)
            sql += u" UNIQUE"_qs;
        if (c.defaultValue)
            sql += u" DEFAULT ("_qs + assigned(*c.defaultValue, c.type) + u')';
        if (c.check)
            sql += u" CHECK ("_qs + expr(*c.check) + u')';
        if (c.type.isCharacter() && !c.collation.isEmpty() &&
            c.collation.compare(kDatabaseCollation, Qt::CaseInsensitive) != 0)
            notTranslated(u"The collation "_qs + c.collation, c.position);
        if (!c.references.isEmpty()) {
            sql += u" REFERENCES "_qs + quotedName(c.references.front());
            if (c.references.size() > 1)
                sql += u" ("_qs + quotedList(c.references.mid(1)) + u')';
            if (!c.referenceActions.isEmpty())
                sql += u' ' + c.referenceActions;
        }
        return sql;
    }

    bool isConstant(const Expr& e, const SqlType& column) {
        if (e.kind == ExprKind::Null)
            return true;
        if (!isStringLiteral(e) && !isNumberLiteral(e))
            return false;
        const QString written = assigned(e, column);
        return !written.contains(u'(');
    }

    static QString quotedList(const QStringList& names) {
        QStringList list;
        for (const QString& n : names)
            list << quotedName(n);
        return list.join(u", "_qs);
    }

    QString tableConstraint(const TableConstraint& t) {
        QString sql = t.name.isEmpty() ? QString() : u"CONSTRAINT "_qs + quotedName(t.name) + u' ';
        switch (t.kind) {
        case TableConstraint::Kind::PrimaryKey:
            return sql + u"PRIMARY KEY ("_qs + quotedList(t.columns) + u')';
        case TableConstraint::Kind::Unique:
            return sql + u"UNIQUE ("_qs + quotedList(t.columns) + u')';
        case TableConstraint::Kind::ForeignKey:
            sql += u"FOREIGN KEY ("_qs + quotedList(t.columns) + u") REFERENCES "_qs +
                   quotedName(t.referencedTable.constLast());
            if (!t.referencedColumns.isEmpty())
                sql += u" ("_qs + quotedList(t.referencedColumns) + u')';
            return t.referenceActions.isEmpty() ? sql : sql + u' ' + t.referenceActions;
        case TableConstraint::Kind::Check:
            return sql + u"CHECK ("_qs + expr(*t.check) + u')';
        }
        return sql;
    }

    void write(const CreateTableStatement& s) {
        // An identity column is the table's key: SQLite numbers only an INTEGER PRIMARY KEY.
        const TableConstraint* keyConstraint = nullptr;
        for (const TableConstraint& t : s.constraints) {
            if (t.kind == TableConstraint::Kind::PrimaryKey)
                keyConstraint = &t;
        }
        QStringList parts;
        bool identityAsKey = false;
        for (const ColumnDefinition& c : s.columns) {
            bool identityKey = false;
            if (c.identity) {
                identityKey =
                    c.primaryKey ||
                    (keyConstraint && keyConstraint->columns.size() == 1 &&
                     keyConstraint->columns.front().compare(c.name, Qt::CaseInsensitive) == 0);
                if (!identityKey)
                    notTranslated(u"An IDENTITY column that is not the table's primary key"_qs,
                                  c.position);
                identityAsKey = !c.primaryKey;
            }
            const bool inKey =
                keyConstraint && keyConstraint->columns.contains(c.name, Qt::CaseInsensitive);
            parts << columnDefinition(c, identityKey, inKey);
        }
        for (const TableConstraint& t : s.constraints) {
            if (identityAsKey && &t == keyConstraint)
                continue;
            parts << tableConstraint(t);
        }
        out_ << createTable(s.table.constLast()) + u" ("_qs + parts.join(u", "_qs) + u')';
        out_ << f_.afterColumnsMade(s.table.constLast(), s.columns);
        if (f_.keysCompareTextsAsStored())
            collatedKeys(s);
    }

    // Beside each key of texts, a unique index of the texts as the collation compares them. It
    // is named as the engine names a key's index (t_pkey, t_c_key), so that a duplicate it finds
    // is answered as the key's.
    void collatedKeys(const CreateTableStatement& s) {
        const QString table = s.table.constLast();
        QStringList made; // a key declared twice needs one index
        const auto key = [&](const QStringList& names, bool primary) {
            QStringList terms;
            bool text = false;
            for (const QString& name : names) {
                const auto c = std::find_if(s.columns.begin(), s.columns.end(), [&](const auto& d) {
                    return d.name.compare(name, Qt::CaseInsensitive) == 0;
                });
                const SqlType type = c == s.columns.end() ? SqlType{} : c->type;
                text = text || type.isCharacter();
                terms << f_.uniqueKeyTerm(quotedName(name), type);
            }
            if (!text)
                return;
            const QString suffix = primary ? u"_ci_pkey"_qs : u"_ci_key"_qs;
            QString name = primary ? table : table + u'_' + names.join(u'_');
            // The engine cuts longer names, and with them the ending that tells a key.
            while (!name.isEmpty() && (name + suffix).toUtf8().size() > 63)
                name.chop(1);
            if (made.contains(name + suffix))
                return;
            made << name + suffix;
            out_ << u"CREATE UNIQUE INDEX "_qs + quotedName(name + suffix) + u" ON "_qs +
                        quotedName(table) + u" ("_qs + terms.join(u", "_qs) + u')';
        };
        for (const ColumnDefinition& c : s.columns) {
            if (c.primaryKey || c.unique)
                key({c.name}, c.primaryKey);
        }
        for (const TableConstraint& t : s.constraints) {
            if (t.kind == TableConstraint::Kind::PrimaryKey ||
                t.kind == TableConstraint::Kind::Unique)
                key(t.columns, t.kind == TableConstraint::Kind::PrimaryKey);
        }
    }

    void write(const AlterTableStatement& s) {
        const QString table = quotedName(s.table.constLast());
        for (const ColumnDefinition& c : s.added) {
            if (c.identity || c.primaryKey || c.unique)
                notTranslated(u"ALTER TABLE ... ADD of a key or an identity"_qs, c.position);
            // SQLite fills the rows there are with the default, which must be a constant.
            if (c.defaultValue && !isConstant(*c.defaultValue, c.type))
                notTranslated(u"ALTER TABLE ... ADD with a default that is not a constant"_qs,
                              c.defaultValue->position);
            out_ << u"ALTER TABLE "_qs + table + u" ADD COLUMN "_qs +
                        columnDefinition(c, false, false);
        }
        out_ << f_.afterColumnsMade(s.table.constLast(), s.added);
        for (const QString& name : s.dropped)
            out_ << u"ALTER TABLE "_qs + table + u" DROP COLUMN "_qs + quotedName(name);
    }

    void write(const DropTableStatement& s) {
        for (const QStringList& t : s.tables)
            out_ << u"DROP TABLE "_qs + quotedName(t.constLast());
    }

    void write(const CreateIndexStatement& s) {
        QStringList columns;
        for (const IndexColumn& c : s.columns) {
            const QString column = quotedName(c.name);
            columns << (s.unique ? f_.uniqueKeyTerm(column, c.type) : column) +
                           (c.descending ? u" DESC"_qs : QString());
        }
        out_ << u"CREATE "_qs + (s.unique ? u"UNIQUE "_qs : QString()) + u"INDEX "_qs +
                    quotedName(s.name) + u" ON "_qs + quotedName(s.table.constLast()) + u" ("_qs +
                    columns.join(u", "_qs) + u')';
    }

    void write(const DropIndexStatement& s) {
        for (const QStringList& i : s.indexes)
            out_ << u"DROP INDEX "_qs + quotedName(i.constLast());
    }

    void write(const CreateViewStatement& s) {
        out_ << u"CREATE VIEW "_qs + quotedName(s.view.constLast()) + u" AS "_qs + query(s.query);
    }

    void write(const DropViewStatement& s) {
        for (const QStringList& v : s.views)
            out_ << u"DROP VIEW "_qs + quotedName(v.constLast());
    }

    const EngineForms& f_;
    QStringList out_;
    // The written texts that the query being written groups by, and whether an aggregate's
    // arguments are being written.
    QStringList groupedTexts_;
    bool aggregating_ = false;
    // The query of an IN whose texts its SELECTs answer as keys of the collation.
    const Query* collatedItemsOf_ = nullptr;
};

// The embedded engine: the translation's functions and the collation registered on each
// connection, the rowid, the catalog in sqlite_schema.
class SqliteForms : public EngineForms {
public:
    QString functionPrefix() const override { return QString(); }
    QString integer(const QString& sql, const QString& kind) const override {
        return u"tsql_int(%1, '%2')"_qs.arg(sql, kind);
    }
    QString checkedInteger(const QString& sql, const QString& kind) const override {
        return integer(sql, kind);
    }
    QString bit(bool value) const override { return value ? u"1"_qs : u"0"_qs; }
    QString bitAsNumber(const QString& sql) const override { return sql; }
    QString collated(const QString& sql) const override { return sql + collatedSuffix(); }
    QString textExtreme(const QString& name, const QString& value) const override {
        return name + u'(' + collated(value) + u')';
    }
    QString groupKey(const QString& sql) const override {
        return collated(withoutTrailingBlanks(sql));
    }
    // A char(n) is stored without its blanks (docs/sql-dialect.md).
    QString paddedChar(const QString& sql, const SqlType&) const override { return sql; }
    QString withoutTrailingBlanks(const QString& sql) const override {
        return u"rtrim("_qs + sql + u", ' ')"_qs;
    }
    // The collation orders a text followed by blanks after the text and before the text
    // followed by a blank and U+FFFF, which has the greatest weight of all characters.
    QString equalTextsRange(const QString& column, const QString& value) const override {
        return u"("_qs + collated(column) + u" BETWEEN "_qs + value + u" AND "_qs + value +
               u" || ' ' || char(65535))"_qs;
    }
    QString bytes(const QString& hex) const override { return u"X'"_qs + hex + u"'"_qs; }
    QString parameter(int number, const SqlType&) const override {
        return u"?"_qs + QString::number(number);
    }
    QString lastIdentity() const override { return u"nullif(last_insert_rowid(), 0)"_qs; }
    QString engineVersion() const override {
        return u"('"_qs + kVersionPrefix + u"SQLite ' || sqlite_version())"_qs;
    }
    QString dateTimeLiteral(const QString& text) const override { return text; }
    QString rowId(const QString& alias) const override { return alias + u".rowid"_qs; }
    QString systemView(const QString& name) const override { return systemViewQuery(name); }
    // The session's temporary tables (tempdb..#t) answer with numbers below zero, the stored
    // procedures with numbers from 1000000000 on.
    QString objectId(const QString& name) const override {
        return u"(SELECT m.id FROM (SELECT rowid AS id, name, type FROM sqlite_schema WHERE "
               u"name <> 'tsql_procedures' UNION ALL SELECT -rowid, name, type FROM "
               u"sqlite_temp_schema UNION ALL SELECT 1000000000 + rowid, name, 'procedure' "
               u"FROM tsql_procedures) AS m WHERE m.type IN ('table', 'view', 'procedure') "
               u"AND m.name = tsql_object_name("_qs +
               name + u")"_qs + collatedSuffix() + u')';
    }
    // The last identity the table gave; NULL before its first row.
    std::optional<QString> identCurrent(const QString& table) const override {
        return u"tsql_ident_current("_qs + table + u')';
    }
    QString columnLength(const QString& table, const QString& column) const override {
        return u"(SELECT tsql_type_length(p.type) FROM pragma_table_info(tsql_object_name("_qs +
               table + u")) AS p WHERE p.name = "_qs + column + collatedSuffix() + u')';
    }
    QString columnType(const SqlType& type) const override {
        const QString name = type.name().toUpper();
        return type.isCharacter() ? name + collatedSuffix() : name;
    }
    // The seed, where it is not 1, stays in the table's definition for TRUNCATE TABLE.
    QString identityKey(const ColumnDefinition& c) const override {
        if (c.identitySeed < 1 || c.identityIncrement != 1)
            notTranslated(u"IDENTITY with a seed below 1 or an increment other than 1"_qs,
                          c.position);
        return u"INTEGER PRIMARY KEY AUTOINCREMENT"_qs +
               (c.identitySeed == 1 ? QString() : kIdentitySeedNote.arg(c.identitySeed));
    }
    // The engine numbers an identity from its seed.
    QStringList afterColumnsMade(const QString& table,
                                 const std::vector<ColumnDefinition>& columns) const override {
        QStringList sql;
        for (const ColumnDefinition& c : columns) {
            if (c.identity && c.identitySeed != 1)
                sql << identityFrom(table, c.identitySeed);
        }
        return sql;
    }
    // The columns' collation compares the keys' texts.
    QString uniqueKeyTerm(const QString& column, const SqlType&) const override { return column; }
    bool keysCompareTextsAsStored() const override { return false; }
    // TRUNCATE starts the identity again from its seed.
    QStringList truncate(const TableInfo& table) const override {
        QStringList sql{u"DELETE FROM "_qs + quotedName(table.name)};
        if (!table.hasIdentity())
            return sql;
        sql << u"DELETE FROM sqlite_sequence WHERE name = "_qs + quotedText(table.name);
        for (const ColumnInfo& c : table.columns) {
            if (c.identity && c.identitySeed != 1)
                sql << identityFrom(table.name, c.identitySeed);
        }
        return sql;
    }

private:
    static QString identityFrom(const QString& table, qint64 seed) {
        return u"INSERT INTO sqlite_sequence (name, seq) VALUES ("_qs + quotedText(table) +
               u", "_qs + QString::number(seed - 1) + u')';
    }
};

} // namespace

QStringList writeStatement(const Statement& statement, const EngineForms& forms) {
    return Writer(forms).statement(statement);
}

QStringList writeSqlite(const Statement& statement) {
    static const SqliteForms forms;
    return writeStatement(statement, forms);
}

qint64 notedIdentitySeed(const QString& tableDefinition) {
    static const QRegularExpression seed(QStringLiteral(R"(/\* IDENTITY\((\d+),1\) \*/)"));
    const QRegularExpressionMatch m = seed.match(tableDefinition);
    return m.hasMatch() ? m.captured(1).toLongLong() : 1;
}

} // namespace tsql
