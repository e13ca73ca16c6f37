// The backup of Orsel_Person into the day's file of the backups' folder, and the keeping of the
// backups that follows it. On a connection of its own; any thread.
#pragma once

#include "state/config.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace dbadmin {

struct Backup {
    QString file;           // the backup written
    QStringList notRemoved; // older backups beyond BackupKeep that could not be removed
};

// Backs Orsel_Person up into 备份Orsel_Person<yyyy-m-d>.dbk of day in the backups' folder
// (BackupFolder, default backdata, made for the server's user alone), replacing that day's
// earlier backup; then the oldest backups beyond BackupKeep go. Throws os::Error with the
// engine's reason; a failed backup removes nothing.
Backup backUpNow(const Config& config, const QString& programFolder, const QDate& day);

} // namespace dbadmin
