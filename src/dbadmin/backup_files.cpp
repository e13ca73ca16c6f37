#include "dbadmin/backup_files.h"

#include <QDir>

namespace dbadmin {

namespace {

constexpr int kDefaultKept = 14;
const QString kDefaultFolder = QStringLiteral("backdata");
const QString kBackupPattern = QStringLiteral("备份Orsel_Person*.dbk");

} // namespace

QString backupFolder(const QString& programFolder, const os::InstallSettings& install) {
    const QString setting = install.value(QStringLiteral("BackupFolder")).trimmed();
    const QString folder = setting.isEmpty() ? kDefaultFolder : setting;
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(folder)) + u'/';
}

int backupsKept(const os::InstallSettings& install) {
    bool valid = false;
    const int kept = install.value(QStringLiteral("BackupKeep")).trimmed().toInt(&valid);
    return valid && kept >= 0 ? kept : kDefaultKept;
}

QFileInfoList backupFiles(const QString& folder) {
    return QDir(folder).entryInfoList({kBackupPattern}, QDir::Files, QDir::Time | QDir::Reversed);
}

QStringList removeOldBackups(const QString& folder, int keep, const QString& justWritten) {
    if (keep == 0)
        return {};
    QFileInfoList older = backupFiles(folder);
    const QFileInfo written(justWritten);
    older.removeIf([&written](const QFileInfo& file) { return file == written; });
    // The file just written is one of those kept.
    QStringList notRemoved;
    for (qsizetype i = 0; i < older.size() - (keep - 1); ++i) {
        if (!QFile::remove(older[i].absoluteFilePath()))
            notRemoved << older[i].absoluteFilePath();
    }
    return notRemoved;
}

} // namespace dbadmin
