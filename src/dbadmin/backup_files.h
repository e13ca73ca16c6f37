// Where the backups go and how many of them stay: the installation settings BackupFolder (a
// folder of its own, or one below the program folder; default backdata) and BackupKeep (how many
// backup files stay after a backup; default 14, 0 keeps every one). Any thread.
#pragma once

#include "os/install_settings.h"

#include <QFileInfoList>
#include <QString>

namespace dbadmin {

// The backups' folder, ending in "/".
QString backupFolder(const QString& programFolder, const os::InstallSettings& install);
// How many backup files stay; a value that is not a whole number from 0 up keeps the default.
int backupsKept(const os::InstallSettings& install);
// The backup files in folder (备份Orsel_Person*.dbk), oldest first by the time of their last
// change. Other files there are never counted nor touched.
QFileInfoList backupFiles(const QString& folder);
// After a backup that wrote justWritten: removes the oldest backup files beyond keep, never
// justWritten itself. Returns the files that could not be removed.
QStringList removeOldBackups(const QString& folder, int keep, const QString& justWritten);

} // namespace dbadmin
