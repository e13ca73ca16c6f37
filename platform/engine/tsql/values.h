// SQL Server's rules for values, as the functions that the engines run on its behalf apply them:
// the length of a string in the code page of varchar, conversions of texts to numbers and dates,
// the date arithmetic of DATEADD and DATEDIFF, the styles of CONVERT, and LIKE. Any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tsql {

// The bytes of text in the code page of varchar (GBK): one for ASCII, two for every other
// character.
int codePageLength(QStringView text);
// The longest start of text that fits in that many bytes.
QString cutToCodePage(const QString& text, int bytes);

// A whole number as SQL Server reads one from a string: blanks around it, a sign, digits; an
// empty or blank string is 0. Empty when the text is no whole number.
std::optional<qint64> parseInteger(QStringView text);
// A number with a fraction: digits with an optional point (and, with exponent, an exponent).
std::optional<double> parseNumber(QStringView text, bool exponent);

// Whether an amount (rounded to its four decimals) fits money, or smallmoney with small; and SQL
// Server's words for one that does not.
bool inMoneyRange(double value, bool small);
QString moneyOverflow(bool small);

// A uniqueidentifier as SQL Server reads one from a string (32 hex digits in groups of 8-4-4-4-12,
// braces around them allowed), in the form the engines keep it: upper case without braces.
// Empty when the text is not one; kGuidSyntax then words the failure.
std::optional<QString> parseGuid(QStringView text);
inline constexpr QStringView kGuidSyntax =
    u"Syntax error converting from a character string to uniqueidentifier.";

// The earliest and latest values of datetime.
bool inDateTimeRange(const QDateTime& value);
// Those of smalldatetime, 1900-01-01 to 2079-06-06 23:59 (to the minute, to which a later
// time rounds up), and SQL Server's words for a value outside them.
bool inSmallDateTimeRange(const QDateTime& value);
// A value as smalldatetime keeps it, to the minute: 29.998 seconds and less round down, 29.999
// and more up.
QDateTime nearestMinute(const QDateTime& value);
inline constexpr QStringView kSmallDateTimeRange =
    u"The conversion of char data type to smalldatetime data type resulted in an out-of-range "
    u"smalldatetime value.";
// A date and time as SQL Server reads it from a string with that CONVERT style (0: the forms
// SQL Server reads under the us_english language: 2024-03-05, 20240305, 03/05/2024, Mar 5 2024,
// each optionally followed by a time such as 13:45, 13:45:06.789 or 1:45PM; a time alone is on
// 1900-01-01). Empty when the text is not one, or outside datetime's range.
std::optional<QDateTime> parseDateTime(QStringView text, int style = 0);
// The form the engines store a datetime in: "2024-03-05 13:45:06", with ".789" when it has
// milliseconds; "2024-03-05" for a column declared as a date.
QString storedDateTime(const QDateTime& value, bool dateOnly = false);
// SQL Server's words for a text that parseDateTime refuses: a date outside datetime's range
// (kDateTimeRange), or none.
QString dateTimeFailure(QStringView text, int style = 0);
inline constexpr QStringView kDateTimeRange =
    u"The conversion of a char data type to a datetime data type resulted in an out-of-range "
    u"datetime value.";
// CONVERT's text of a datetime in that style (0, 1-5, 8-12, 20, 21, 23, 100-105, 108-112, 120,
// 121, 126). Empty for a style there is not.
QString formatDateTime(const QDateTime& value, int style);

// DATEADD, DATEDIFF (counting the boundaries crossed), DATEPART and DATENAME for the dateparts
// that builtins.h names, under the us_english language (weeks start on Sunday). dateAdd answers
// an invalid value past datetime's range; dateDiff empty past int's.
QDateTime dateAdd(const QString& part, qint64 amount, const QDateTime& value);
std::optional<qint64> dateDiff(const QString& part, const QDateTime& from, const QDateTime& to);
int datePart(const QString& part, const QDateTime& value);
QString dateName(const QString& part, const QDateTime& value);

// LIKE with %, _, [abc], [a-f] and [^a], and an optional escape character; letter case ignored,
// as the collation of the database compares.
bool likeMatches(QStringView value, QStringView pattern, QChar escape = QChar());

} // namespace tsql
