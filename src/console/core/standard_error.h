// Standard error as the console's second log, where a terminal or a service manager's journal
// collects it: the log lines and the messages that the console shows. Any thread.
#pragma once

#include "os/log_priority.h"

#include <QString>

namespace console {

// Writes text as one whole line: line breaks inside it become blanks, so that every event is one
// line, and lines from several threads never interleave. While journal priorities are on, the
// line begins with its priority as the journal reads it from a service's standard error ("<3>").
void writeStandardErrorLine(const QString& text, os::LogPriority priority = os::LogPriority::Info);

// Turns the priority prefixes on or off for the whole program. Off at the start.
void setJournalPriorities(bool on);

// Whether standard error is the journal's stream: systemd names it in JOURNAL_STREAM
// ("<device>:<inode>") for a service whose output it collects.
bool standardErrorIsJournal();

} // namespace console
