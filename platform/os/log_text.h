// Text as it enters a log: every log of the system holds one event per line, so characters that
// would break a line or move the cursor are written as visible escapes. Any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace os {

// The text with each control character written as an escape: "\n", "\r" and "\t", "\xHH" for
// the other C0 and C1 controls and DEL, "\u2028" and "\u2029" for the Unicode line and paragraph
// separators. Everything else, the backslash included, stays as it is: paths stay readable, and
// escaping an escaped text changes nothing.
QString escapedForLog(QStringView text);

// How many characters of a text one log line carries at most.
inline constexpr qsizetype kMaxLogTextLength = 1024;
// What ends a text that was cut to fit.
inline constexpr QStringView kLogCutMark = u"…[已截断]";

// escapedForLog(text), cut after maxLength characters when it is longer (never inside an
// escape), with kLogCutMark added then. Only what is kept is looked at, so a text of any size
// costs no more than the line.
QString logText(QStringView text, qsizetype maxLength = kMaxLogTextLength);

} // namespace os
