#include "engine/detail/backup_checks.h"

#include "engine/engine_error.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace engine {
namespace {

// Whether path is a regular file that begins with a backup header.
bool holdsBackup(const QString& path) {
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) &&
           decodeBackupHeader(file.read(kBackupHeaderSize)).has_value();
}

} // namespace

QByteArray backupImageHash(const QString& path, qint64 imageSize) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(kBackupHeaderSize))
        return {};
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = imageSize; left > 0;) {
        const qint64 got = file.read(chunk.data(), std::min<qint64>(chunk.size(), left));
        if (got <= 0)
            return {};
        hash.addData(QByteArrayView(chunk.constData(), got));
        left -= got;
    }
    return hash.result();
}

void checkBackupTarget(const QString& path, const QString& disk, bool init,
                       const std::function<bool(const QString&)>& isEngineFile) {
    const QString cannotOpen = u"Cannot open backup device '"_qs + disk + u"': "_qs;
    const QFileInfo info(path);
    if (!QFileInfo(info.path()).isDir())
        throw EngineError(ErrorCode::FileError, cannotOpen + u"the folder does not exist."_qs);
    if (isEngineFile(path))
        throw EngineError(ErrorCode::FileError,
                          cannotOpen + u"it is a file of the engine instance."_qs);
    if (!info.exists() && !info.isSymLink())
        return;
    if (!holdsBackup(path))
        throw EngineError(ErrorCode::FileError,
                          cannotOpen +
                              u"the file is not a backup, and only a backup is replaced."_qs);
    if (!init)
        throw EngineError(ErrorCode::FileError,
                          u"The backup device '"_qs + disk +
                              u"' holds a backup already; WITH INIT replaces it."_qs);
}

BackupHeader checkedBackupHeader(const QString& path, const QString& disk,
                                 const QString& database) {
    const QString cannotRead = u"Cannot open backup device '"_qs + disk + u"'"_qs;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw EngineError(ErrorCode::BackupUnreadable,
                          cannotRead + u": the file does not exist or cannot be read."_qs);
    const std::optional<BackupHeader> header = decodeBackupHeader(file.read(kBackupHeaderSize));
    if (!header)
        throw EngineError(ErrorCode::BackupUnreadable,
                          cannotRead + u": the file is not a backup of this engine."_qs);
    if (header->database.compare(database, Qt::CaseInsensitive) != 0)
        throw EngineError(ErrorCode::NotBackupOfDatabase,
                          u"The backup set holds a backup of database '"_qs + header->database +
                              u"' other than the existing database '"_qs + database +
                              u"'. RESTORE DATABASE is terminating abnormally."_qs);
    if (file.size() != kBackupHeaderSize + header->imageSize ||
        backupImageHash(path, header->imageSize) != header->imageSha256)
        throw EngineError(ErrorCode::BackupUnreadable,
                          backupDamaged(disk) + u"its content does not match its header."_qs);
    return *header;
}

QString backupDamaged(const QString& disk) {
    return u"The backup file '"_qs + disk + u"' is damaged: "_qs;
}

void catalogNotBackedUp() {
    throw EngineError(ErrorCode::StatementFailed,
                      QStringLiteral("The catalog 'master' is not backed up or restored by "
                                     "statements."));
}

void backedUpDatabaseMissing(const QString& name) {
    throw EngineError(ErrorCode::DatabaseMissing,
                      u"Database '"_qs + name +
                          u"' does not exist. Make sure that the name is entered correctly."_qs);
}

} // namespace engine
