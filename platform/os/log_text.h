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

} // namespace os
