// Standard error as the console's second log, where a terminal or a service manager's journal
// collects it: the log lines and the messages that the console shows. Any thread.
#pragma once

#include <QString>

namespace console {

// Writes text as one whole line: line breaks inside it become blanks, so that every event is one
// line, and lines from several threads never interleave.
void writeStandardErrorLine(const QString& text);

} // namespace console
