#include "state/server_log.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

const QLocale& simplifiedChinese() {
    static const QLocale locale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    return locale;
}

// The locale's long time format carries a time-zone name ("t", "tttt"); the log shows local time
// without one.
QString longTimeFormat(const QLocale& locale) {
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(zone, QStringLiteral(" "));
    return format.trimmed();
}

} // namespace

QString formatLogLine(const QDateTime& when, const QString& text) {
    const QLocale& locale = simplifiedChinese();
    QString stamp = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0))
        stamp += u' ' + locale.toString(when.time(), longTimeFormat(locale));
    return stamp + QStringLiteral("  ") + text;
}
