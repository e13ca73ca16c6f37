// The system's auto-run entry: the XDG autostart file etc/xdg/autostart/vevuvevod.desktop under
// the system root, whose Exec= key holds the command that starts the program at logon. A missing
// file is a missing entry. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace os::AutoRun {

// Makes sure the autostart folder exists and may be written, creating it with its parents when
// missing. False when that is not possible: the entry may then be neither written nor removed.
bool openFolder();

// The data of the entry's Exec= key with the entry's string escapes resolved; nothing when there
// is no entry. An entry without an Exec= key reads as empty data. Throws os::Error when the
// entry exists but cannot be read.
std::optional<QString> command();

// Replaces the entry, atomically, by a new one whose Exec= key holds command.
// Throws os::Error when it cannot be written.
void setCommand(const QString& command);

// Removes the entry if there is one. Throws os::Error when an existing entry cannot be removed.
void remove();

// The Exec= form of a program started by its full path without arguments: the path in double
// quotes ("/opt/hr server/vevuvevod" gives "\"/opt/hr server/vevuvevod\""). The characters that
// the Exec quoting reserves (" ` $ \ and %) are escaped so that any path stays one argument.
QString quotedProgram(const QString& programPath);

} // namespace os::AutoRun
