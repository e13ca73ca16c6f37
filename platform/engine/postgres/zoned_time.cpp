#include "engine/postgres/zoned_time.h"

#include "engine/engine_error.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace engine::postgres {
namespace {

[[noreturn]] void unrepresentable(const QString& text) {
    throw EngineError(ErrorCode::StatementFailed,
                      u"The timestamp with time zone '"_qs + text +
                          u"' cannot be represented as a date and time."_qs);
}

} // namespace

QByteArray localDateTimeText(const char* text, int length) {
    const QString value = QString::fromLatin1(text, length);
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(?:\.(\d{1,6}))?)"
                       R"(([+-])(\d\d)(?::(\d\d))?(?::(\d\d))?$)"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        unrepresentable(value);
    const int offset = (match.captured(4).toInt() * 3600 + match.captured(5).toInt() * 60 +
                        match.captured(6).toInt()) *
                       (match.captured(3) == u"-" ? -1 : 1);
    QDateTime when = QDateTime::fromString(match.captured(1), u"yyyy-MM-dd HH:mm:ss"_qs);
    if (!when.isValid())
        unrepresentable(value);
    when.setTimeZone(QTimeZone(offset));
    const int millis = match.captured(2).leftJustified(3, u'0').left(3).toInt();
    const QDateTime local = when.addMSecs(millis).toLocalTime();
    return local
        .toString(local.time().msec() ? u"yyyy-MM-dd HH:mm:ss.zzz"_qs : u"yyyy-MM-dd HH:mm:ss"_qs)
        .toLatin1();
}

} // namespace engine::postgres
