#include "dbadmin/backup.h"

#include "dbadmin/backup_files.h"
#include "dbadmin/engine_statements.h"
#include "os/install_settings.h"
#include "os/posix_file.h"

namespace dbadmin {

namespace {

// 备份Orsel_Person<yyyy-m-d>.dbk in the backups' folder: one file a day.
QString backupPath(const QString& folder, const QDate& day) {
    return folder + QStringLiteral("备份Orsel_Person%1-%2-%3.dbk")
                        .arg(day.year())
                        .arg(day.month())
                        .arg(day.day());
}

} // namespace

Backup backUpNow(const Config& config, const QString& programFolder, const QDate& day) {
    const os::InstallSettings install;
    const QString folder = backupFolder(programFolder, install);
    // The backups hold the whole database: their folder is for the server's user alone.
    os::posix::makeOwnerOnlyFolders(folder);
    const QString path = backupPath(folder, day);
    executeAdministration(config.databaseConnStr(),
                          QStringLiteral("BACKUP DATABASE Orsel_Person TO DISK = ") +
                              quotedLiteral(path) + QStringLiteral(" WITH INIT"));
    // Only a backup that succeeded makes room: the one just written stays, whatever its age.
    return {path, removeOldBackups(folder, backupsKept(install), path)};
}

} // namespace dbadmin
