#include "os/log_text.h"

#include <algorithm>
#include <limits>

namespace os {

namespace {

bool breaksLine(char16_t c) {
    // Surrogates lie outside these ranges, so characters beyond U+FFFF pass whole.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

QString escapeOf(char16_t c) {
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c < 0x100)
        return QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString escapedForLog(QStringView text) {
    return logText(text, std::numeric_limits<qsizetype>::max());
}

QString logText(QStringView text, qsizetype maxLength) {
    QString line;
    line.reserve(std::min(text.size(), maxLength) + kLogCutMark.size());
    for (const QChar c : text) {
        const QString piece = breaksLine(c.unicode()) ? escapeOf(c.unicode()) : QString(c);
        if (line.size() + piece.size() > maxLength)
            return line.append(kLogCutMark);
        line += piece;
    }
    return line;
}

} // namespace os
