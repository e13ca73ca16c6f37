#include "engine/detail/backup_checks.h"
#include "engine/detail/file_step.h"
#include "engine/detail/statement_path.h"
#include "engine/engine_error.h"
#include "engine/postgres/admin_steps.h"
#include "engine/postgres/client_program.h"
#include "engine/postgres/client_roles.h"
#include "engine/postgres/databases.h"
#include "engine/sqlite/collation.h"
#include "os/posix_file.h"
#include "os/system_root.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace engine::postgres {
namespace {

// Dumps the database in pg_dump's custom format into the file at path, and checks that
// pg_restore reads the dump.
void dumpInto(const QString& path, const QString& database, const ServerTarget& target,
              const Deadline& deadline) {
    runClientProgram(u"pg_dump"_qs,
                     {u"--format=custom"_qs, u"--no-password"_qs, u"--file="_qs + path,
                      databaseArgument(database)},
                     target, deadline);
    runClientProgram(u"pg_restore"_qs, {u"--list"_qs, path}, target, deadline);
}

// Writes the header block and then the dump into the backup file, and makes it durable.
void writeBackupFile(os::posix::TempFile& backup, const QString& dumpPath,
                     const QString& database) {
    QFile dump(dumpPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!dump.open(QIODevice::ReadOnly) || !hash.addData(&dump) || !dump.seek(0))
        throw EngineError(ErrorCode::FileError,
                          u"Cannot read the dump "_qs + dumpPath + u": "_qs + dump.errorString());
    BackupHeader header;
    header.image = BackupImage::PostgresDump;
    header.database = database;
    header.collation = sqlite::kChineseCollation;
    header.created = QDateTime::currentDateTimeUtc();
    header.imageSize = dump.size();
    header.imageSha256 = hash.result();
    fileStep([&] { backup.write(encodeBackupHeader(header)); });
    for (qint64 left = header.imageSize; left > 0;) {
        const QByteArray chunk = dump.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty())
            throw EngineError(ErrorCode::FileError, u"Cannot read the dump "_qs + dumpPath);
        fileStep([&] { backup.write(chunk); });
        left -= chunk.size();
    }
    fileStep([&] { backup.sync(); });
}

} // namespace

QString backupFolder() {
    return os::SystemRoot::engineDir() + u"/PostgreSQL/backup"_qs;
}

void backupDatabase(const BackupDatabase& statement, const AdminConnection& maintenance,
                    const ServerTarget& target, const Deadline& deadline) {
    const QString database = backedUpDatabase(maintenance, statement.name);
    const QString path = statementPath(statement.disk, backupFolder());
    // The server keeps its files elsewhere: no file here is the engine's own.
    checkBackupTarget(path, statement.disk, statement.init, [](const QString&) { return false; });
    // Both files are the backup's own, beside the target, removed unless put in place; they hold
    // the whole database, so only the engine's user may read them, whatever the umask.
    os::posix::TempFile backup = fileStep([&] { return os::posix::TempFile(path, 0600); });
    const os::posix::TempFile dump = fileStep([&] { return os::posix::TempFile(path, 0600); });
    fileStep([&] { backup.setMode(0600); });
    keepClientObjectsReadable(AdminConnection(withDatabase(target, database), deadline), database);
    dumpInto(dump.path(), database, target, deadline);
    writeBackupFile(backup, dump.path(), database);
    fileStep([&] {
        os::posix::renameOver(backup.path(), path);
        backup.release();
        os::posix::syncFolder(QFileInfo(path).path());
    });
}

} // namespace engine::postgres
