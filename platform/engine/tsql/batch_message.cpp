#include "engine/tsql/batch_message.h"

#include <QRegularExpression>

namespace tsql {
namespace {

QString converted(QChar conversion, const QVariant& value, int precision) {
    if (value.isNull())
        return u"(null)"_qs;
    switch (conversion.unicode()) {
    case 's': {
        const QString s = value.toString();
        return precision >= 0 ? s.left(precision) : s;
    }
    case 'u':
        return QString::number(value.toLongLong() & 0xffffffffLL);
    case 'x':
        return QString::number(value.toLongLong() & 0xffffffffLL, 16);
    case 'X':
        return QString::number(value.toLongLong() & 0xffffffffLL, 16).toUpper();
    case 'o':
        return QString::number(value.toLongLong() & 0xffffffffLL, 8);
    default:
        return QString::number(value.toLongLong());
    }
}

} // namespace

QString formatMessage(const QString& format, const QVariantList& arguments) {
    static const QRegularExpression placeholder(
        QStringLiteral(R"(%(?:(%)|([-+ 0#]*)(\*|\d+)?(?:\.(\*|\d+))?[hlI]?([diusxXo])))"));
    QString out;
    qsizetype from = 0;
    qsizetype next = 0;
    const auto take = [&]() -> QVariant {
        return next < arguments.size() ? arguments[next++] : QVariant();
    };
    for (auto it = placeholder.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += format.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        if (m.hasCaptured(1)) {
            out += u'%';
            continue;
        }
        const QString flags = m.captured(2);
        const int width = m.captured(3) == u"*" ? take().toInt() : m.captured(3).toInt();
        const int precision = m.captured(4) == u"*" ? take().toInt()
                              : m.hasCaptured(4)    ? m.captured(4).toInt()
                                                    : -1;
        QString value = converted(m.captured(5).front(), take(), precision);
        if (flags.contains(u'+') && m.captured(5) != u"s" && !value.startsWith(u'-'))
            value.prepend(u'+');
        const QChar fill = flags.contains(u'0') && !flags.contains(u'-') ? u'0' : u' ';
        value = flags.contains(u'-') ? value.leftJustified(width, u' ')
                                     : value.rightJustified(width, fill);
        out += value;
    }
    out += format.mid(from);
    return out;
}

} // namespace tsql
