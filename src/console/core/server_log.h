// The format of a ServerLog line. Any thread.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The locale's short date, a blank and its long time (without a time-zone name), the time left
// out at exactly midnight; then two blanks and the text.
QString formatLogLine(const QDateTime& when, const QString& text,
                      const QLocale& locale = QLocale::system());
