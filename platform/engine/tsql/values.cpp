#include "engine/tsql/values.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace tsql {
namespace {

const QStringList& monthNames() {
    static const QStringList names = {u"January"_qs, u"February"_qs, u"March"_qs,
                                      u"April"_qs,   u"May"_qs,      u"June"_qs,
                                      u"July"_qs,    u"August"_qs,   u"September"_qs,
                                      u"October"_qs, u"November"_qs, u"December"_qs};
    return names;
}

const QStringList& dayNames() {
    static const QStringList names = {u"Monday"_qs, u"Tuesday"_qs,  u"Wednesday"_qs, u"Thursday"_qs,
                                      u"Friday"_qs, u"Saturday"_qs, u"Sunday"_qs};
    return names;
}

int monthOfName(QStringView name) {
    for (int i = 0; i < 12; ++i) {
        if (name.size() >= 3 && monthNames()[i].startsWith(name, Qt::CaseInsensitive))
            return i + 1;
    }
    return 0;
}

// A two-digit year as SQL Server reads it: 00-49 in this century, 50-99 in the last.
int fullYear(int year, qsizetype digits) {
    if (digits > 2)
        return year;
    return year < 50 ? 2000 + year : 1900 + year;
}

std::optional<QTime> parseTime(QString text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{1,2})(?::(\d{1,2})(?::(\d{1,2})(?:[.:](\d{1,3}))?)?)?\s*(AM|PM)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(5).isEmpty()))
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const QString half = m.captured(5).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + (half == u"PM" ? 12 : 0);
    }
    QString ms = m.captured(4);
    // After a point the digits are a fraction (.5 is 500 ms); after a colon, milliseconds.
    const bool fraction = text.contains(u'.');
    if (fraction)
        ms = ms.leftJustified(3, u'0');
    const QTime time(hour, m.captured(2).toInt(), m.captured(3).toInt(), ms.toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

std::optional<QDate> parseDate(const QString& text, int style) {
    static const QRegularExpression digitsOnly(QStringLiteral(R"(^(\d{4}|\d{2})(\d{2})(\d{2})$)"));
    static const QRegularExpression separated(
        QStringLiteral(R"(^(\d{1,4})([-/.])(\d{1,2})\2(\d{1,4})$)"));
    static const QRegularExpression named(
        QStringLiteral(R"(^([A-Za-z]{3,9})\s+(\d{1,2}),?\s+(\d{2,4})$)"));
    static const QRegularExpression dayFirstNamed(
        QStringLiteral(R"(^(\d{1,2})\s+([A-Za-z]{3,9}),?\s+(\d{2,4})$)"));
    QRegularExpressionMatch m = digitsOnly.match(text);
    if (m.hasMatch())
        return QDate(fullYear(m.captured(1).toInt(), m.captured(1).size()), m.captured(2).toInt(),
                     m.captured(3).toInt());
    if ((m = separated.match(text)).hasMatch()) {
        const QString a = m.captured(1), b = m.captured(3), c = m.captured(4);
        if (a.size() > 2) // year first: y-m-d
            return c.size() > 2 ? std::nullopt
                                : std::optional<QDate>(QDate(a.toInt(), b.toInt(), c.toInt()));
        const int year = fullYear(c.toInt(), c.size());
        // Day first in the British, French, German and Italian styles; month first otherwise.
        const bool dayFirst =
            style == 3 || style == 103 || style == 4 || style == 104 || style == 5 || style == 105;
        return dayFirst ? QDate(year, b.toInt(), a.toInt()) : QDate(year, a.toInt(), b.toInt());
    }
    if ((m = named.match(text)).hasMatch()) {
        const int month = monthOfName(m.captured(1));
        if (month)
            return QDate(fullYear(m.captured(3).toInt(), m.captured(3).size()), month,
                         m.captured(2).toInt());
    }
    if ((m = dayFirstNamed.match(text)).hasMatch()) {
        const int month = monthOfName(m.captured(2));
        if (month)
            return QDate(fullYear(m.captured(3).toInt(), m.captured(3).size()), month,
                         m.captured(1).toInt());
    }
    return std::nullopt;
}

QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, u'0');
}

// "Mar  5 2024  1:45PM", with seconds and milliseconds for style 9.
QString monthDayYear(const QDateTime& value, bool seconds) {
    const QDate d = value.date();
    const QTime t = value.time();
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    QString text = monthNames()[d.month() - 1].left(3) + u' ' +
                   QString::number(d.day()).rightJustified(2, u' ') + u' ' +
                   QString::number(d.year()) + u' ' +
                   QString::number(hour12).rightJustified(2, u' ') + u':' + twoDigits(t.minute());
    if (seconds)
        text +=
            u':' + twoDigits(t.second()) + u':' + QString::number(t.msec()).rightJustified(3, u'0');
    return text + (t.hour() < 12 ? u"AM"_qs : u"PM"_qs);
}

qint64 daysBetween(const QDateTime& from, const QDateTime& to) {
    return from.date().daysTo(to.date());
}

// The Sunday-based week a date is in, counted from a fixed Sunday.
qint64 weekNumber(const QDate& d) {
    const qint64 day = d.toJulianDay() + 1; // Julian day 0 is a Monday; +1 makes Sunday 0
    return day >= 0 ? day / 7 : (day - 6) / 7;
}

} // namespace

int codePageLength(QStringView text) {
    int bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : (c.isLowSurrogate() ? 0 : 2);
    return bytes;
}

QString cutToCodePage(const QString& text, int bytes) {
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int size = text[i].unicode() < 0x80 ? 1 : 2;
        if (used + size > bytes)
            return text.left(i);
        used += size;
    }
    return text;
}

std::optional<qint64> parseInteger(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || t.contains(u'.') || t.contains(u' '))
        return std::nullopt;
    return v;
}

std::optional<double> parseNumber(QStringView text, bool exponent) {
    static const QRegularExpression plain(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    static const QRegularExpression scientific(
        QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString t = text.trimmed().toString();
    if (t.isEmpty())
        return exponent ? std::optional<double>(0) : std::nullopt;
    if (!(exponent ? scientific : plain).match(t).hasMatch())
        return std::nullopt;
    return t.toDouble();
}

std::optional<QString> parseGuid(QStringView text) {
    static const QRegularExpression guid(QStringLiteral(
        R"(^(\{?)([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})(\}?)$)"));
    const QRegularExpressionMatch m = guid.match(text.trimmed());
    if (!m.hasMatch() || m.capturedView(1).isEmpty() != m.capturedView(3).isEmpty())
        return std::nullopt;
    return m.captured(2).toUpper();
}

bool inMoneyRange(double value, bool small) {
    return small ? value >= -214748.3648 && value <= 214748.3647
                 : value >= -922337203685477.5808 && value <= 922337203685477.5807;
}

QString moneyOverflow(bool small) {
    return small ? u"Arithmetic overflow error converting numeric to data type smallmoney."_qs
                 : u"Arithmetic overflow error converting numeric to data type money."_qs;
}

bool inSmallDateTimeRange(const QDateTime& value) {
    return value.isValid() && value >= QDateTime(QDate(1900, 1, 1), QTime(0, 0)) &&
           value < QDateTime(QDate(2079, 6, 6), QTime(23, 59, 29, 999));
}

QDateTime nearestMinute(const QDateTime& value) {
    const QTime t = value.time();
    const QDateTime minute(value.date(), QTime(t.hour(), t.minute()));
    return t.second() * 1000 + t.msec() >= 29999 ? minute.addSecs(60) : minute;
}

bool inDateTimeRange(const QDateTime& value) {
    return value.isValid() && value.date() >= QDate(1753, 1, 1) &&
           value.date() <= QDate(9999, 12, 31);
}

namespace {

// A date and time as parseDateTime reads it, whatever its year.
std::optional<QDateTime> readDateTime(QStringView input, int style) {
    QString text = input.trimmed().toString();
    if (text.isEmpty())
        return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    // ISO 8601: 2024-03-05T13:45:06.
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})T(\d.*)$)"));
    if (const QRegularExpressionMatch m = iso.match(text); m.hasMatch())
        text = m.captured(1) + u' ' + m.captured(2);
    std::optional<QDate> date;
    std::optional<QTime> time = QTime(0, 0);
    // The date is the text up to the first blank that is followed by a digit of a time.
    static const QRegularExpression split(
        QStringLiteral(R"(^(.*?)\s+(\d{1,2}(?::.*|\s*[AaPp][Mm]))$)"));
    if (const QRegularExpressionMatch m = split.match(text); m.hasMatch()) {
        date = parseDate(m.captured(1).trimmed(), style);
        time = parseTime(m.captured(2));
    } else {
        date = parseDate(text, style);
        if (!date) {
            date = QDate(1900, 1, 1);
            time = parseTime(text);
        }
    }
    if (!date || !date->isValid() || !time)
        return std::nullopt;
    return QDateTime(*date, *time);
}

} // namespace

std::optional<QDateTime> parseDateTime(QStringView input, int style) {
    const std::optional<QDateTime> value = readDateTime(input, style);
    return value && inDateTimeRange(*value) ? value : std::nullopt;
}

QString dateTimeFailure(QStringView text, int style) {
    return readDateTime(text, style)
               ? kDateTimeRange.toString()
               : u"Syntax error converting datetime from character string."_qs;
}

QString storedDateTime(const QDateTime& value, bool dateOnly) {
    if (dateOnly)
        return value.date().toString(u"yyyy-MM-dd"_qs);
    return value.toString(value.time().msec() ? u"yyyy-MM-dd HH:mm:ss.zzz"_qs
                                              : u"yyyy-MM-dd HH:mm:ss"_qs);
}

QString formatDateTime(const QDateTime& value, int style) {
    const bool century = style >= 100;
    const QString y = century ? u"yyyy"_qs : u"yy"_qs;
    switch (style % 100) {
    case 0:
        return monthDayYear(value, false);
    case 9:
        return monthDayYear(value, true);
    case 1:
        return value.toString(u"MM/dd/"_qs + y);
    case 2:
        return value.toString(y + u".MM.dd"_qs);
    case 3:
        return value.toString(u"dd/MM/"_qs + y);
    case 4:
        return value.toString(u"dd.MM."_qs + y);
    case 5:
        return value.toString(u"dd-MM-"_qs + y);
    case 8:
        return value.toString(u"HH:mm:ss"_qs);
    case 10:
        return value.toString(u"MM-dd-"_qs + y);
    case 11:
        return value.toString(y + u"/MM/dd"_qs);
    case 12:
        return value.toString(y + u"MMdd"_qs);
    case 20:
        return style == 20 || style == 120 ? value.toString(u"yyyy-MM-dd HH:mm:ss"_qs) : QString();
    case 21:
        return style == 21 || style == 121 ? value.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_qs)
                                           : QString();
    case 23:
        return style == 23 ? value.toString(u"yyyy-MM-dd"_qs) : QString();
    case 26:
        return style == 126 ? value.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_qs) : QString();
    default:
        return QString();
    }
}

QDateTime dateAdd(const QString& part, qint64 amount, const QDateTime& value) {
    QDateTime r;
    if (part == u"year")
        r = value.addYears(int(amount));
    else if (part == u"quarter")
        r = value.addMonths(int(amount * 3));
    else if (part == u"month")
        r = value.addMonths(int(amount));
    else if (part == u"week")
        r = value.addDays(amount * 7);
    else if (part == u"day" || part == u"dayofyear" || part == u"weekday")
        r = value.addDays(amount);
    else if (part == u"hour")
        r = value.addMSecs(amount * 3600000);
    else if (part == u"minute")
        r = value.addMSecs(amount * 60000);
    else if (part == u"second")
        r = value.addMSecs(amount * 1000);
    else if (part == u"millisecond")
        r = value.addMSecs(amount);
    return inDateTimeRange(r) ? r : QDateTime();
}

std::optional<qint64> dateDiff(const QString& part, const QDateTime& from, const QDateTime& to) {
    const QDate a = from.date(), b = to.date();
    const qint64 days = daysBetween(from, to);
    const auto msOfDay = [](const QDateTime& v) { return qint64(v.time().msecsSinceStartOfDay()); };
    qint64 r = 0;
    if (part == u"year")
        r = b.year() - a.year();
    else if (part == u"quarter")
        r = (b.year() * 4 + (b.month() - 1) / 3) - (a.year() * 4 + (a.month() - 1) / 3);
    else if (part == u"month")
        r = (b.year() * 12 + b.month()) - (a.year() * 12 + a.month());
    else if (part == u"week")
        r = weekNumber(b) - weekNumber(a);
    else if (part == u"day" || part == u"dayofyear" || part == u"weekday")
        r = days;
    else if (part == u"hour")
        r = days * 24 + to.time().hour() - from.time().hour();
    else if (part == u"minute")
        r = (days * 24 + to.time().hour() - from.time().hour()) * 60 + to.time().minute() -
            from.time().minute();
    else if (part == u"second")
        r = (days * 86400) + msOfDay(to) / 1000 - msOfDay(from) / 1000;
    else if (part == u"millisecond")
        r = days * 86400000 + msOfDay(to) - msOfDay(from);
    if (r < INT32_MIN || r > INT32_MAX)
        return std::nullopt;
    return r;
}

int datePart(const QString& part, const QDateTime& value) {
    const QDate d = value.date();
    const QTime t = value.time();
    if (part == u"year")
        return d.year();
    if (part == u"quarter")
        return (d.month() - 1) / 3 + 1;
    if (part == u"month")
        return d.month();
    if (part == u"dayofyear")
        return d.dayOfYear();
    if (part == u"day")
        return d.day();
    if (part == u"week")
        return int(weekNumber(d) - weekNumber(QDate(d.year(), 1, 1))) + 1;
    if (part == u"weekday")
        return d.dayOfWeek() % 7 + 1; // Sunday 1 ... Saturday 7
    if (part == u"hour")
        return t.hour();
    if (part == u"minute")
        return t.minute();
    if (part == u"second")
        return t.second();
    return t.msec();
}

QString dateName(const QString& part, const QDateTime& value) {
    if (part == u"month")
        return monthNames()[value.date().month() - 1];
    if (part == u"weekday")
        return dayNames()[value.date().dayOfWeek() - 1];
    return QString::number(datePart(part, value));
}

namespace {

bool likeFrom(QStringView v, qsizetype vi, QStringView p, qsizetype pi, QChar escape) {
    while (pi < p.size()) {
        const QChar c = p[pi];
        if (!escape.isNull() && c == escape && pi + 1 < p.size()) {
            if (vi >= v.size() || v[vi].toCaseFolded() != p[pi + 1].toCaseFolded())
                return false;
            ++vi;
            pi += 2;
            continue;
        }
        if (c == u'%') {
            while (pi < p.size() && p[pi] == u'%')
                ++pi;
            if (pi == p.size())
                return true;
            for (qsizetype k = vi; k <= v.size(); ++k) {
                if (likeFrom(v, k, p, pi, escape))
                    return true;
            }
            return false;
        }
        if (vi >= v.size())
            return false;
        if (c == u'[') {
            const qsizetype close = p.indexOf(u']', pi + 1);
            if (close > pi + 1) {
                QStringView set = p.mid(pi + 1, close - pi - 1);
                const bool negate = set.startsWith(u'^');
                if (negate)
                    set = set.mid(1);
                const QChar ch = v[vi].toCaseFolded();
                bool found = false;
                for (qsizetype k = 0; k < set.size() && !found; ++k) {
                    if (k + 2 < set.size() && set[k + 1] == u'-') {
                        found = ch >= set[k].toCaseFolded() && ch <= set[k + 2].toCaseFolded();
                        k += 2;
                    } else {
                        found = ch == set[k].toCaseFolded();
                    }
                }
                if (found == negate)
                    return false;
                ++vi;
                pi = close + 1;
                continue;
            }
        }
        if (c != u'_' && v[vi].toCaseFolded() != c.toCaseFolded())
            return false;
        ++vi;
        ++pi;
    }
    return vi == v.size();
}

} // namespace

bool likeMatches(QStringView value, QStringView pattern, QChar escape) {
    return likeFrom(value, 0, pattern, 0, escape);
}

} // namespace tsql
