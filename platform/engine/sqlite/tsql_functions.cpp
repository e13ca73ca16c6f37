#include "engine/sqlite/tsql_functions.h"

#include "engine/sqlite/handle.h"
#include "engine/tsql/sql_type.h"
#include "engine/tsql/values.h"

#include <QSysInfo>
#include <QUuid>
#include <cmath>
#include <sqlite3.h>

namespace engine::sqlite {
namespace {

QString textOf(sqlite3_value* v) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                             sqlite3_value_bytes(v));
}

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}

bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (isNull(argv[i]))
            return true;
    }
    return false;
}

void resultText(sqlite3_context* ctx, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void fail(sqlite3_context* ctx, const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    sqlite3_result_error(ctx, utf8.constData(), int(utf8.size()));
}

bool isNumber(sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

// A datetime argument: the engine's stored text, or a number of days since 1900-01-01.
std::optional<QDateTime> dateTimeOf(sqlite3_context* ctx, sqlite3_value* v) {
    if (!isNumber(v)) {
        if (const std::optional<QDateTime> value = tsql::parseDateTime(textOf(v)))
            return value;
        fail(ctx, tsql::dateTimeFailure(textOf(v)));
        return std::nullopt;
    }
    const double days = sqlite3_value_double(v);
    const QDateTime base(QDate(1900, 1, 1), QTime(0, 0));
    const QDateTime value = base.addMSecs(qint64(std::llround(days * 86400000.0)));
    if (tsql::inDateTimeRange(value))
        return value;
    fail(ctx, u"Syntax error converting datetime from character string."_qs);
    return std::nullopt;
}

// tsql_int(value, kind): a whole number of an integer kind, as CAST and conversion make one.
void toInteger(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const QString kind = textOf(argv[1]);
    std::optional<qint64> value;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        value = sqlite3_value_int64(argv[0]);
    } else if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) {
        const double d = std::trunc(sqlite3_value_double(argv[0]));
        if (std::abs(d) < 9.2e18)
            value = qint64(d);
    } else {
        value = tsql::parseInteger(textOf(argv[0]));
        if (!value)
            return fail(ctx, u"Conversion failed when converting the varchar value '"_qs +
                                 textOf(argv[0]) + u"' to data type "_qs + kind + u"."_qs);
    }
    if (kind == u"bit" && value)
        return sqlite3_result_int64(ctx, *value != 0);
    const qint64 low = kind == u"tinyint"    ? 0
                       : kind == u"smallint" ? -32768
                       : kind == u"int"      ? INT32_MIN
                                             : INT64_MIN;
    const qint64 high = kind == u"tinyint"    ? 255
                        : kind == u"smallint" ? 32767
                        : kind == u"int"      ? INT32_MAX
                                              : INT64_MAX;
    if (!value || *value < low || *value > high)
        return fail(ctx, u"Arithmetic overflow error converting expression to data type "_qs +
                             kind + u"."_qs);
    sqlite3_result_int64(ctx, *value);
}

std::optional<double> numberOf(sqlite3_context* ctx, sqlite3_value* v, bool exponent) {
    if (isNumber(v))
        return sqlite3_value_double(v);
    const std::optional<double> d = tsql::parseNumber(textOf(v), exponent);
    if (!d)
        fail(ctx, u"Error converting data type varchar to "_qs +
                      (exponent ? u"float"_qs : u"numeric"_qs) + u"."_qs);
    return d;
}

void toFloat(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    if (const std::optional<double> d = numberOf(ctx, argv[0], true))
        sqlite3_result_double(ctx, *d);
}

// tsql_guid(text): a uniqueidentifier in the form the engine keeps it, refused when the text is
// none.
void toGuid(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const std::optional<QString> guid = tsql::parseGuid(textOf(argv[0]));
    if (!guid)
        return fail(ctx, tsql::kGuidSyntax.toString());
    resultText(ctx, *guid);
}

// Rounded half away from zero as the decimal written with 15 significant digits rounds, so that
// 1.005 (1.00499999... in binary) rounds to 1.01 as SQL Server's exact decimal does.
double roundHalfAway(double value, int scale) {
    const double factor = std::pow(10.0, scale);
    const double scaled = QString::number(value * factor, 'g', 15).toDouble();
    return std::round(scaled) / factor;
}

// tsql_decimal(value, precision, scale): rounded to the scale, refused beyond the precision.
void toDecimal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const int precision = sqlite3_value_int(argv[1]);
    const int scale = sqlite3_value_int(argv[2]);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && scale == 0) {
        const qint64 v = sqlite3_value_int64(argv[0]);
        if (precision < 19 && std::abs(double(v)) >= std::pow(10.0, precision))
            return fail(ctx, u"Arithmetic overflow error converting int to data type numeric."_qs);
        return sqlite3_result_int64(ctx, v);
    }
    const std::optional<double> d = numberOf(ctx, argv[0], false);
    if (!d)
        return;
    const double rounded = roundHalfAway(*d, scale);
    if (std::abs(rounded) >= std::pow(10.0, precision - scale))
        return fail(ctx, u"Arithmetic overflow error converting numeric to data type numeric."_qs);
    sqlite3_result_double(ctx, rounded);
}

// tsql_money(value, small): an amount rounded to four decimals, refused outside money's range
// (smallmoney's when small is 1).
void toMoney(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const std::optional<double> d = numberOf(ctx, argv[0], false);
    if (!d)
        return;
    const bool small = sqlite3_value_int(argv[1]) != 0;
    const double rounded = roundHalfAway(*d, 4);
    if (!tsql::inMoneyRange(rounded, small))
        return fail(ctx, tsql::moneyOverflow(small));
    sqlite3_result_double(ctx, rounded);
}

void toDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    if (isNumber(argv[0])) {
        if (const std::optional<QDateTime> v = dateTimeOf(ctx, argv[0]))
            resultText(ctx, tsql::storedDateTime(*v));
        return;
    }
    const std::optional<QDateTime> v =
        tsql::parseDateTime(textOf(argv[0]), sqlite3_value_int(argv[1]));
    if (!v)
        return fail(ctx, tsql::dateTimeFailure(textOf(argv[0]), sqlite3_value_int(argv[1])));
    resultText(ctx, tsql::storedDateTime(*v));
}

// tsql_smalldatetime(datetime): the value for a smalldatetime column, to the nearest minute,
// refused outside its range.
void toSmallDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const std::optional<QDateTime> v = dateTimeOf(ctx, argv[0]);
    if (!v)
        return;
    if (!tsql::inSmallDateTimeRange(*v))
        return fail(ctx, tsql::kSmallDateTimeRange.toString());
    resultText(ctx, tsql::storedDateTime(tsql::nearestMinute(*v)));
}

void dateTimeNumber(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    if (const std::optional<QDateTime> v = dateTimeOf(ctx, argv[0])) {
        const QDateTime base(QDate(1900, 1, 1), QTime(0, 0));
        sqlite3_result_double(ctx, double(base.msecsTo(*v)) / 86400000.0);
    }
}

void dateTimePlus(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const std::optional<QDateTime> v = dateTimeOf(ctx, argv[0]);
    if (!v)
        return;
    const QDateTime r =
        v->addMSecs(qint64(std::llround(sqlite3_value_double(argv[1]) * 86400000.0)));
    if (!tsql::inDateTimeRange(r))
        return fail(ctx,
                    u"Arithmetic overflow error converting expression to data type datetime."_qs);
    resultText(ctx, tsql::storedDateTime(r));
}

void dateTimeMinus(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const std::optional<QDateTime> a = dateTimeOf(ctx, argv[0]);
    const std::optional<QDateTime> b = a ? dateTimeOf(ctx, argv[1]) : std::nullopt;
    if (!a || !b)
        return;
    const QDateTime r = QDateTime(QDate(1900, 1, 1), QTime(0, 0)).addMSecs(b->msecsTo(*a));
    if (!tsql::inDateTimeRange(r))
        return fail(ctx,
                    u"Arithmetic overflow error converting expression to data type datetime."_qs);
    resultText(ctx, tsql::storedDateTime(r));
}

void formatDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const std::optional<QDateTime> v = dateTimeOf(ctx, argv[0]);
    if (!v)
        return;
    const int style = sqlite3_value_int(argv[1]);
    const QString text = tsql::formatDateTime(*v, style);
    if (text.isEmpty())
        return fail(ctx, u"%1 is not a valid style number when converting from datetime to a "
                         u"character string."_qs.arg(style));
    resultText(ctx, text);
}

void textDecimal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    resultText(ctx,
               QString::number(sqlite3_value_double(argv[0]), 'f', sqlite3_value_int(argv[1])));
}

// A float as SQL Server writes it without a style: at most 6 significant digits, and an
// exponent of three digits ("1.23457e+008").
void textFloat(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    QString text = QString::number(sqlite3_value_double(argv[0]), 'g', 6);
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0)
        text = text.left(e + 2) + text.mid(e + 2).rightJustified(3, u'0');
    resultText(ctx, text);
}

int lengthIn(const QString& text, bool codePage) {
    return codePage ? tsql::codePageLength(text) : int(text.size());
}

// tsql_cut(text, length, code page): CAST to a shorter string cuts it.
void cut(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const QString text = textOf(argv[0]);
    const int length = sqlite3_value_int(argv[1]);
    resultText(ctx,
               sqlite3_value_int(argv[2]) ? tsql::cutToCodePage(text, length) : text.left(length));
}

// tsql_fit(value, length, code page): a value for a column of that length, refused when longer
// (text in characters or, with a code page, its bytes there; binary values in bytes).
void fit(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const int length = sqlite3_value_type(argv[0]) == SQLITE_BLOB
                           ? sqlite3_value_bytes(argv[0])
                           : lengthIn(textOf(argv[0]), sqlite3_value_int(argv[2]));
    if (length > sqlite3_value_int(argv[1]))
        return fail(ctx, u"String or binary data would be truncated."_qs);
    sqlite3_result_value(ctx, argv[0]);
}

bool zeroDivisor(sqlite3_context* ctx, sqlite3_value* divisor) {
    if (sqlite3_value_double(divisor) != 0.0 || !isNumber(divisor))
        return false;
    fail(ctx, u"Divide by zero error encountered."_qs);
    return true;
}

void integerDivide(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    if (zeroDivisor(ctx, argv[1]))
        return;
    const qint64 a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
    if (b == 0)
        return fail(ctx, u"Divide by zero error encountered."_qs);
    sqlite3_result_int64(ctx, a / b);
}

void divide(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const double b = sqlite3_value_double(argv[1]);
    if (b == 0.0)
        return fail(ctx, u"Divide by zero error encountered."_qs);
    sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) / b);
}

void modulo(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
        sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
        const qint64 b = sqlite3_value_int64(argv[1]);
        if (b == 0)
            return fail(ctx, u"Divide by zero error encountered."_qs);
        return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]) % b);
    }
    const double b = sqlite3_value_double(argv[1]);
    if (b == 0.0)
        return fail(ctx, u"Divide by zero error encountered."_qs);
    sqlite3_result_double(ctx, std::fmod(sqlite3_value_double(argv[0]), b));
}

void like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const QString escape = argc > 2 ? textOf(argv[2]) : QString();
    if (argc > 2 && escape.size() != 1)
        return fail(ctx, u"The invalid escape character \""_qs + escape +
                             u"\" was specified in a LIKE predicate."_qs);
    sqlite3_result_int(ctx, tsql::likeMatches(textOf(argv[0]), textOf(argv[1]),
                                              escape.isEmpty() ? QChar() : escape[0]));
}

void getDate(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, tsql::storedDateTime(QDateTime::currentDateTime()));
}

void getUtcDate(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, tsql::storedDateTime(QDateTime::currentDateTimeUtc()));
}

void dateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(3, argv))
        return sqlite3_result_null(ctx);
    const std::optional<QDateTime> v = dateTimeOf(ctx, argv[2]);
    if (!v)
        return;
    const QDateTime r = tsql::dateAdd(textOf(argv[0]), sqlite3_value_int64(argv[1]), *v);
    if (!r.isValid())
        return fail(ctx, u"Adding a value to a 'datetime' column caused overflow."_qs);
    resultText(ctx, tsql::storedDateTime(r));
}

void dateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(3, argv))
        return sqlite3_result_null(ctx);
    const std::optional<QDateTime> a = dateTimeOf(ctx, argv[1]);
    const std::optional<QDateTime> b = a ? dateTimeOf(ctx, argv[2]) : std::nullopt;
    if (!a || !b)
        return;
    const std::optional<qint64> r = tsql::dateDiff(textOf(argv[0]), *a, *b);
    if (!r)
        return fail(ctx, u"Difference of two datetime columns caused overflow at runtime."_qs);
    sqlite3_result_int64(ctx, *r);
}

void datePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    if (const std::optional<QDateTime> v = dateTimeOf(ctx, argv[1]))
        sqlite3_result_int(ctx, tsql::datePart(textOf(argv[0]), *v));
}

void dateName(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    if (const std::optional<QDateTime> v = dateTimeOf(ctx, argv[1]))
        resultText(ctx, tsql::dateName(textOf(argv[0]), *v));
}

QString withoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.left(end);
}

void len(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, withoutTrailingBlanks(textOf(argv[0])).size());
}

void dataLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const QString text = textOf(argv[0]);
    sqlite3_result_int(ctx, sqlite3_value_int(argv[1]) ? tsql::codePageLength(text)
                                                       : int(text.size() * 2));
}

void charIndex(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(3, argv))
        return sqlite3_result_null(ctx);
    const QString wanted = textOf(argv[0]);
    const qsizetype start = std::max<qint64>(1, sqlite3_value_int64(argv[2]));
    if (wanted.isEmpty())
        return sqlite3_result_int(ctx, 0);
    sqlite3_result_int64(ctx, textOf(argv[1]).indexOf(wanted, start - 1, Qt::CaseInsensitive) + 1);
}

void patIndex(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    QString pattern = textOf(argv[0]);
    const QString text = textOf(argv[1]);
    // The first start from which the pattern, without its leading %, matches the rest.
    const bool anywhere = pattern.startsWith(u'%');
    if (anywhere)
        pattern = pattern.mid(1);
    for (qsizetype i = 0; i <= (anywhere ? text.size() : 0); ++i) {
        if (tsql::likeMatches(QStringView(text).mid(i), pattern))
            return sqlite3_result_int64(ctx, i + 1);
    }
    sqlite3_result_int(ctx, 0);
}

void substring(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(3, argv))
        return sqlite3_result_null(ctx);
    const QString text = textOf(argv[0]);
    const qint64 start = sqlite3_value_int64(argv[1]);
    const qint64 length = sqlite3_value_int64(argv[2]);
    if (length < 0)
        return fail(ctx, u"Invalid length parameter passed to the substring function."_qs);
    // Characters before the first count against the length, as SQL Server counts them.
    const qint64 from = std::max<qint64>(start, 1);
    const qint64 end = std::min<qint64>(start + length, text.size() + 1);
    resultText(ctx, end > from ? text.mid(from - 1, end - from) : QString());
}

void leftPart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0)
        return fail(ctx, u"Invalid length parameter passed to the left function."_qs);
    resultText(ctx, textOf(argv[0]).left(n));
}

void rightPart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0)
        return fail(ctx, u"Invalid length parameter passed to the right function."_qs);
    resultText(ctx, textOf(argv[0]).right(n));
}

template <QString (*Change)(const QString&)>
void textChange(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    resultText(ctx, Change(textOf(argv[0])));
}

QString upper(const QString& t) {
    return t.toUpper();
}
QString lower(const QString& t) {
    return t.toLower();
}
QString reversed(const QString& t) {
    QString r = t;
    std::reverse(r.begin(), r.end());
    return r;
}

void ascii(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString text = isNull(argv[0]) ? QString() : textOf(argv[0]);
    if (text.isEmpty())
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, text[0].unicode() < 0x80 ? text[0].unicode()
                                                     : text.left(1).toLocal8Bit().at(0) & 0xff);
}

void unicodeOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString text = isNull(argv[0]) ? QString() : textOf(argv[0]);
    if (text.isEmpty())
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, text[0].unicode());
}

void isNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_int(ctx, 0);
    if (isNumber(argv[0]))
        return sqlite3_result_int(ctx, 1);
    const QString text = textOf(argv[0]);
    sqlite3_result_int(ctx, !text.trimmed().isEmpty() && tsql::parseNumber(text, true) ? 1 : 0);
}

void isDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNumber(argv[0]))
        return sqlite3_result_int(ctx, 0);
    const QString text = textOf(argv[0]);
    sqlite3_result_int(ctx, !text.trimmed().isEmpty() && tsql::parseDateTime(text) ? 1 : 0);
}

// REPLACE finds the text to replace without regard to case, as the database's collation does.
void replace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(3, argv))
        return sqlite3_result_null(ctx);
    QString text = textOf(argv[0]);
    const QString from = textOf(argv[1]);
    if (!from.isEmpty())
        text.replace(from, textOf(argv[2]), Qt::CaseInsensitive);
    resultText(ctx, text);
}

void stuff(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(3, argv))
        return sqlite3_result_null(ctx);
    const QString text = textOf(argv[0]);
    const qint64 start = sqlite3_value_int64(argv[1]);
    const qint64 length = sqlite3_value_int64(argv[2]);
    if (start < 1 || start > text.size() || length < 0)
        return sqlite3_result_null(ctx);
    const QString insert = isNull(argv[3]) ? QString() : textOf(argv[3]);
    resultText(ctx, text.left(start - 1) + insert + text.mid(start - 1 + length));
}

void replicate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0)
        return sqlite3_result_null(ctx);
    const QString text = textOf(argv[0]);
    resultText(ctx, text.repeated(qsizetype(
                        std::min<qint64>(n, 8000 / std::max<qsizetype>(1, text.size())))));
}

// STR(number, length, decimals): right-aligned in length characters, "*" when it does not fit.
void str(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(3, argv))
        return sqlite3_result_null(ctx);
    const int length = sqlite3_value_int(argv[1]);
    const int decimals = std::min(16, std::max(0, sqlite3_value_int(argv[2])));
    const QString text =
        QString::number(roundHalfAway(sqlite3_value_double(argv[0]), decimals), 'f', decimals);
    if (length <= 0 || length > 8000)
        return sqlite3_result_null(ctx);
    resultText(ctx, text.size() > length ? QString(length, u'*') : text.rightJustified(length));
}

void charOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const qint64 code = sqlite3_value_int64(argv[0]);
    if (code < 0 || code > 0xffff)
        return sqlite3_result_null(ctx);
    resultText(ctx, QString(QChar(char16_t(code))));
}

// ROUND(number, places, truncate): a whole number stays whole; negative places round to tens,
// hundreds...
void round(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const int places = sqlite3_value_int(argv[1]);
    const bool truncate = !isNull(argv[2]) && sqlite3_value_int(argv[2]) != 0;
    const double value = sqlite3_value_double(argv[0]);
    const double r = truncate ? std::trunc(value * std::pow(10.0, places)) / std::pow(10.0, places)
                              : roundHalfAway(value, places);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        return sqlite3_result_int64(ctx, qint64(r));
    sqlite3_result_double(ctx, r);
}

template <double (*Op)(double)> void wholeNumber(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        return sqlite3_result_value(ctx, argv[0]);
    sqlite3_result_double(ctx, Op(sqlite3_value_double(argv[0])));
}

double ceilingOf(double v) {
    return std::ceil(v);
}
double floorOf(double v) {
    return std::floor(v);
}

void sign(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const double v = sqlite3_value_double(argv[0]);
    const int s = v > 0 ? 1 : v < 0 ? -1 : 0;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        return sqlite3_result_int(ctx, s);
    sqlite3_result_double(ctx, s);
}

void squareRoot(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const double v = sqlite3_value_double(argv[0]);
    if (v < 0)
        return fail(ctx, u"A domain error occurred."_qs);
    sqlite3_result_double(ctx, std::sqrt(v));
}

void power(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (anyNull(2, argv))
        return sqlite3_result_null(ctx);
    const double r = std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1]));
    if (!std::isfinite(r))
        return fail(ctx, u"A domain error occurred."_qs);
    if (sqlite3_value_int(argv[2]))
        return sqlite3_result_int64(ctx, qint64(std::trunc(r)));
    sqlite3_result_double(ctx, r);
}

void newId(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

// The catalog's view of a declared column type: SQL Server's name, number, bytes, characters,
// precision and scale (NULL where the type has none).
template <typename Answer> void declared(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const tsql::SqlType type =
        tsql::typeOfDeclaration(isNull(argv[0]) ? QString() : textOf(argv[0]));
    Answer::answer(ctx, type);
}

struct TypeName {
    static void answer(sqlite3_context* ctx, const tsql::SqlType& t) {
        if (!t.isKnown())
            return sqlite3_result_null(ctx);
        resultText(ctx, t.name().section(u'(', 0, 0));
    }
};
struct TypeCode {
    static void answer(sqlite3_context* ctx, const tsql::SqlType& t) {
        sqlite3_result_int(ctx, tsql::typeCode(t.kind));
    }
};
struct TypeLength {
    static void answer(sqlite3_context* ctx, const tsql::SqlType& t) {
        if (!t.isKnown())
            return sqlite3_result_null(ctx);
        sqlite3_result_int(ctx, tsql::storageLength(t));
    }
};
struct TypeCharacters {
    static void answer(sqlite3_context* ctx, const tsql::SqlType& t) {
        if (!t.isString())
            return sqlite3_result_null(ctx);
        sqlite3_result_int(ctx, t.length);
    }
};
struct TypePrecision {
    static void answer(sqlite3_context* ctx, const tsql::SqlType& t) {
        using tsql::TypeKind;
        const int precision = t.kind == TypeKind::TinyInt      ? 3
                              : t.kind == TypeKind::SmallInt   ? 5
                              : t.kind == TypeKind::Int        ? 10
                              : t.kind == TypeKind::BigInt     ? 19
                              : t.kind == TypeKind::Decimal    ? t.precision
                              : t.kind == TypeKind::Money      ? 19
                              : t.kind == TypeKind::SmallMoney ? 10
                              : t.kind == TypeKind::Real       ? 24
                              : t.kind == TypeKind::Float      ? 53
                                                               : 0;
        if (!precision)
            return sqlite3_result_null(ctx);
        sqlite3_result_int(ctx, precision);
    }
};
struct TypeScale {
    static void answer(sqlite3_context* ctx, const tsql::SqlType& t) {
        if (!t.isExactNumeric() || t.kind == tsql::TypeKind::Bit)
            return sqlite3_result_null(ctx);
        sqlite3_result_int(
            ctx, t.kind == tsql::TypeKind::Decimal                                         ? t.scale
                 : t.kind == tsql::TypeKind::Money || t.kind == tsql::TypeKind::SmallMoney ? 4
                                                                                           : 0);
    }
};

// The name of an object as OBJECT_ID, COL_LENGTH and IDENT_CURRENT take it: its last part,
// without brackets.
QString objectNameOf(sqlite3_value* v) {
    QString name = textOf(v).section(u'.', -1).trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    return name;
}

void objectName(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    resultText(ctx, objectNameOf(argv[0]));
}

// IDENT_CURRENT: the last identity the table gave, from the sequence of the schema that holds
// it, NULL before its first row. A session's temporary tables (#t) keep theirs in the temporary
// schema, the database's tables (##t among them) in the main one; an unqualified sqlite_sequence
// would be the temporary one as soon as the session has a temporary table with an identity.
void identCurrent(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const QString name = objectNameOf(argv[0]);
    const QString schema =
        name.startsWith(u'#') && !name.startsWith(u"##") ? u"temp"_qs : u"main"_qs;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    try {
        // The schema has a sequence once one of its tables has had an identity.
        if (!Statement(db, u"SELECT 1 FROM "_qs + schema +
                               u".sqlite_schema WHERE name = 'sqlite_sequence'"_qs)
                 .step())
            return sqlite3_result_null(ctx);
        const Statement seq(db, u"SELECT seq FROM "_qs + schema +
                                    u".sqlite_sequence WHERE name = ?1 COLLATE "
                                    u"\"Chinese_PRC_CI_AS\""_qs);
        seq.bind(1, name);
        if (!seq.step())
            return sqlite3_result_null(ctx);
        sqlite3_result_int64(ctx, sqlite3_column_int64(seq.get(), 0));
    } catch (const EngineError& e) {
        const QByteArray message = e.message().toUtf8();
        sqlite3_result_error(ctx, message.constData(), int(message.size()));
    }
}

void databaseName(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, *static_cast<const QString*>(sqlite3_user_data(ctx)));
}

struct Function {
    const char* name;
    int arguments; // -1: any number
    bool deterministic;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
};

constexpr Function kFunctions[] = {
    {"tsql_int", 2, true, toInteger},
    {"tsql_float", 1, true, toFloat},
    {"tsql_decimal", 3, true, toDecimal},
    {"tsql_smalldatetime", 1, true, toSmallDateTime},
    {"tsql_money", 2, true, toMoney},
    {"tsql_guid", 1, true, toGuid},
    {"tsql_datetime", 2, true, toDateTime},
    {"tsql_datetime_number", 1, true, dateTimeNumber},
    {"tsql_datetime_plus", 2, true, dateTimePlus},
    {"tsql_datetime_minus", 2, true, dateTimeMinus},
    {"tsql_format_datetime", 2, true, formatDateTime},
    {"tsql_text_decimal", 2, true, textDecimal},
    {"tsql_text_float", 1, true, textFloat},
    {"tsql_cut", 3, true, cut},
    {"tsql_fit", 3, true, fit},
    {"tsql_idiv", 2, true, integerDivide},
    {"tsql_div", 2, true, divide},
    {"tsql_mod", 2, true, modulo},
    {"tsql_like", 2, true, like},
    {"tsql_like", 3, true, like},
    {"tsql_getdate", 0, false, getDate},
    {"tsql_getutcdate", 0, false, getUtcDate},
    {"tsql_dateadd", 3, true, dateAdd},
    {"tsql_datediff", 3, true, dateDiff},
    {"tsql_datepart", 2, true, datePart},
    {"tsql_datename", 2, true, dateName},
    {"tsql_len", 1, true, len},
    {"tsql_datalength", 2, true, dataLength},
    {"tsql_charindex", 3, true, charIndex},
    {"tsql_patindex", 2, true, patIndex},
    {"tsql_substring", 3, true, substring},
    {"tsql_left", 2, true, leftPart},
    {"tsql_right", 2, true, rightPart},
    {"tsql_upper", 1, true, textChange<upper>},
    {"tsql_lower", 1, true, textChange<lower>},
    {"tsql_reverse", 1, true, textChange<reversed>},
    {"tsql_ascii", 1, true, ascii},
    {"tsql_unicode", 1, true, unicodeOf},
    {"tsql_isnumeric", 1, true, isNumeric},
    {"tsql_isdate", 1, true, isDate},
    {"tsql_replace", 3, true, replace},
    {"tsql_stuff", 4, true, stuff},
    {"tsql_replicate", 2, true, replicate},
    {"tsql_str", 3, true, str},
    {"tsql_char", 1, true, charOf},
    {"tsql_round", 3, true, round},
    {"tsql_ceiling", 1, true, wholeNumber<ceilingOf>},
    {"tsql_floor", 1, true, wholeNumber<floorOf>},
    {"tsql_sign", 1, true, sign},
    {"tsql_sqrt", 1, true, squareRoot},
    {"tsql_power", 3, true, power},
    {"tsql_newid", 0, false, newId},
    {"tsql_type_name", 1, true, declared<TypeName>},
    {"tsql_type_code", 1, true, declared<TypeCode>},
    {"tsql_type_length", 1, true, declared<TypeLength>},
    {"tsql_type_characters", 1, true, declared<TypeCharacters>},
    {"tsql_type_precision", 1, true, declared<TypePrecision>},
    {"tsql_type_scale", 1, true, declared<TypeScale>},
    {"tsql_object_name", 1, true, objectName},
};

} // namespace

void registerTsqlFunctions(sqlite3* db, const QString& name) {
    for (const Function& f : kFunctions) {
        // Innocuous: they read and change nothing outside their arguments, so that defaults,
        // checks and views may call them.
        const int flags =
            SQLITE_UTF8 | SQLITE_INNOCUOUS | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, f.name, f.arguments, flags, nullptr, f.call, nullptr,
                                   nullptr, nullptr);
    }
    // It reads the database, so it is neither innocuous nor deterministic.
    sqlite3_create_function_v2(db, "tsql_ident_current", 1, SQLITE_UTF8, nullptr, identCurrent,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tsql_db_name", 0,
                               SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC,
                               new QString(name), databaseName, nullptr, nullptr,
                               [](void* text) { delete static_cast<QString*>(text); });
}

} // namespace engine::sqlite
