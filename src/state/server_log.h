// The format of a ServerLog line. Any thread.
#pragma once

#include <QDateTime>
#include <QString>

// The date and time as a Simplified Chinese system writes them, whatever the process's locale:
// the short date, a blank and the long time without a time-zone name ("2027/1/2 19:01:48"), the
// time left out at exactly midnight; then two blanks and the text.
QString formatLogLine(const QDateTime& when, const QString& text);
