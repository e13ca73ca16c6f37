// The backup time as the field dxMaskEdit1 holds it: a mask of three two-digit groups, blanks
// where nothing was entered. Any thread.
#pragma once

#include <QString>

namespace console {

// The start value of the field and the time that an empty field stands for.
inline const QString kDefaultBackupTime = QStringLiteral("12:30:00");

// The field's text after text has been put into it: digits (any character of Unicode's number
// category, as the field takes them) fill the six places in order, a ":"
// moves on to the next group, a place that no digit reaches stays blank and every other character
// is dropped ("8:00:00" gives "8 :00:00", "noon" gives "  :  :  ").
QString maskedBackupTime(const QString& text);

// True when the field holds nothing but its separators and blanks.
bool holdsNoTime(const QString& fieldText);

} // namespace console
