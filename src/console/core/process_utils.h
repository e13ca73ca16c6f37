// The console's small system routines: the embedded tools, processes by name, the socket server,
// auto-run and plain text replacement. Main thread (they keep no state).
//
// A program folder ends in "/". Process names are the programs' Linux file names, which drop the
// ".exe" of the Windows names: callers pass "sconn", "vevuvevod1", "server", "setup". A name
// matches a whole image name only, so "conn" never matches "sconn".
#pragma once

#include "os/program_info.h"

#include <QString>

// The socket server's file name, as written out and as started.
inline const QString kSocketServerName = QStringLiteral("sconn");

// True when a running process anywhere on the machine (this one included) has the image name
// `name`, comparing the letters A-Z without regard to case and every other character exactly.
bool IsProcessRunning(const QString& name);

// True when a running process of the image name `name` (matched as IsProcessRunning matches)
// runs an executable that lies in folder. A process whose executable cannot be read (another
// user's) never counts.
bool IsProcessRunningIn(const QString& name, const QString& folder);

// Ends with SIGKILL every process of that image name whose executable lies in programFolder: a
// program of the same name elsewhere (another installation, another user's program) is never
// touched. True when at least one process matched, whether or not it could be ended; failures
// pass silently.
bool KillProcessByName(const QString& name, const QString& programFolder = os::programFolder());

// Replaces every occurrence of pattern in text in one left-to-right pass: occurrences never
// overlap and inserted text is never searched again. An empty pattern changes nothing.
void ReplaceAll(QString& text, const QString& pattern, const QString& replacement);

// Unless the socket server of programFolder runs, starts kSocketServerName from programFolder by
// its full path, without arguments. The socket server of another folder does not count. The
// outcome of the start is not checked.
void StartSocketServer(const QString& programFolder = os::programFolder());

// Whether the socket server of programFolder runs.
bool SocketServerRuns(const QString& programFolder = os::programFolder());

// Asks the socket server of programFolder to end (SIGTERM), which ends it cleanly; true when one
// ran. Does not wait for it to end.
bool EndSocketServer(const QString& programFolder = os::programFolder());

// Writes every embedded tool into programFolder, byte for byte and with the run bit: a missing
// one, and one whose file differs from the carried bytes (an older version), which is replaced
// at once by a rename, unless a process runs it from programFolder (it is then left for a later
// start). A file that holds the carried bytes is left as it is. Throws os::Error "Cannot create
// file <path>" when the file cannot be written.
void ExtractEmbeddedTools(const QString& programFolder = os::programFolder());

// Makes the auto-run entry start programPath at logon: its command must be exactly the quoted
// full path, and an entry holding anything else is rewritten. Without the right to write the
// autostart folder nothing happens. Throws os::Error when an existing entry cannot be read or
// the entry cannot be written.
void RegisterAutoRun(const QString& programPath = os::programFilePath());

// The console command "取消开机自动运行": removes the auto-run entry if there is one. Shows
// nothing and reports nothing, whatever happens.
void RemoveAutoRun();
