// The checks that every engine makes on the backup file of a BACKUP or RESTORE statement: where a
// backup may be written, and whether a file holds an intact backup of the database. Any thread.
#pragma once

#include "engine/detail/backup_file.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace engine {

// SHA-256 of the image that follows the header block of the file; empty when it cannot be read.
QByteArray backupImageHash(const QString& path, qint64 imageSize);

// Checks that a backup may be written to path, the local path of the statement's disk: its
// folder exists, it is none of the engine's own files, and it names nothing yet or a backup that
// init allows to replace. Throws EngineError (FileError) with the statement's message.
void checkBackupTarget(const QString& path, const QString& disk, bool init,
                       const std::function<bool(const QString&)>& isEngineFile);

// The header of the backup file at path after checking that it is a backup of the database
// (names compared ignoring case) and that its image matches the header. Throws EngineError:
// BackupUnreadable, NotBackupOfDatabase.
BackupHeader checkedBackupHeader(const QString& path, const QString& disk, const QString& database);

// The failures of a BACKUP or RESTORE statement that names the catalog, which statements neither
// back up nor restore (StatementFailed), or a database that does not exist (DatabaseMissing).
[[noreturn]] void catalogNotBackedUp();
[[noreturn]] void backedUpDatabaseMissing(const QString& name);

// The beginning of the message for a backup file found damaged: the reason follows.
QString backupDamaged(const QString& disk);

} // namespace engine
