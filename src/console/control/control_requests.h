// The answers of the control socket's plain requests, made from the console's state. GUI thread.
#pragma once

#include <QStringList>

class ConsoleCore;

namespace control {

// One line a value: the console's connection count and the clients connected now, the status
// sentence, the database label, the server's version
// and the newest version offered, the engine's service state and the newest backup.
QStringList statusLines(ConsoleCore& console, int liveClients, const QString& databaseLabel);
// The backup files of the backups' folder (BackupFolder, default backdata), oldest first: time
// of the last change, size in bytes, name.
QStringList backupLines(const QString& programFolder);

} // namespace control
