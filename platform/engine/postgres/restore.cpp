#include "engine/backup_checks.h"
#include "engine/engine_error.h"
#include "engine/postgres/admin_steps.h"
#include "engine/postgres/client_program.h"
#include "engine/postgres/client_roles.h"
#include "engine/postgres/databases.h"
#include "engine/postgres/embedded_import.h"
#include "engine/sqlite/collation.h"
#include "engine/statement_path.h"

#include <QFile>
#include <QTemporaryFile>

namespace engine::postgres {
namespace {

const QString kInUse =
    QStringLiteral("Exclusive access could not be obtained because the database is in use. "
                   "RESTORE DATABASE is terminating abnormally.");

void checkNotUsed(const AdminConnection& maintenance, const QString& database,
                  int sessionBackendPid) {
    if (usedByOthers(maintenance, database, sessionBackendPid))
        throw EngineError(ErrorCode::DatabaseInUse, kInUse);
}

// pg_restore reads a dump from a file of its own: the image is copied out of the backup file into
// a temporary file that only the engine's user may read.
void restoreDump(const QString& path, const BackupHeader& header, const QString& database,
                 const ServerTarget& target, const Deadline& deadline) {
    QFile backup(path);
    QTemporaryFile dump;
    if (!backup.open(QIODevice::ReadOnly) || !backup.seek(kBackupHeaderSize) || !dump.open())
        throw EngineError(ErrorCode::FileError,
                          u"Cannot copy the dump out of the backup file "_qs + path);
    for (qint64 left = header.imageSize; left > 0;) {
        const QByteArray chunk = backup.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty() || dump.write(chunk) != chunk.size())
            throw EngineError(ErrorCode::FileError,
                              u"Cannot copy the dump out of the backup file "_qs + path);
        left -= chunk.size();
    }
    dump.flush();
    // The dump's owners and grants name the roles of the server it was taken on: the restored
    // objects are the login's, and the rights of client sessions are granted anew.
    runClientProgram(u"pg_restore"_qs,
                     {u"--no-owner"_qs, u"--no-acl"_qs, u"--exit-on-error"_qs, u"--no-password"_qs,
                      databaseArgument(database), dump.fileName()},
                     target, deadline);
}

// Imports a backup of the embedded engine into the restored database (a dump is in already),
// then grants the rights of client sessions anew: the restored objects are the login's, and the
// sessions' role is named after the database it will become. Its connection ends before the
// swap, which needs the database unused.
void fillAndGrant(const QString& path, const QString& disk, const BackupHeader& header,
                  const QString& restored, const QString& database, const ServerTarget& target,
                  const Deadline& deadline) {
    const AdminConnection connection(withDatabase(target, restored), deadline);
    if (header.image == BackupImage::Embedded)
        importEmbeddedBackup(path, disk, connection, deadline);
    grantClientRights(connection, database);
}

// Puts the restored database in the place of the old one by renames, and drops the old one.
void swapIn(const AdminConnection& maintenance, const QString& restored, const QString& database,
            int sessionBackendPid) {
    checkNotUsed(maintenance, database, sessionBackendPid);
    const QString aside = unusedName(database, u"replaced"_qs);
    try {
        renameDatabase(maintenance, database, aside);
    } catch (const EngineError& e) {
        // Someone connected since the check.
        if (e.code() == ErrorCode::DatabaseInUse)
            throw EngineError(ErrorCode::DatabaseInUse, kInUse);
        throw;
    }
    try {
        renameDatabase(maintenance, restored, database);
    } catch (...) {
        renameDatabase(maintenance, aside, database);
        throw;
    }
    dropUnfinished(maintenance, aside);
}

} // namespace

void restoreDatabase(const RestoreDatabase& statement, const AdminConnection& maintenance,
                     const ServerTarget& target, int sessionBackendPid, const Deadline& deadline) {
    const QString database = backedUpDatabase(maintenance, statement.name);
    const QString path = statementPath(statement.disk, backupFolder());
    const BackupHeader header = checkedBackupHeader(path, statement.disk, database);
    checkNotUsed(maintenance, database, sessionBackendPid);

    NewDatabase restored;
    restored.name = unusedName(database, u"restoring"_qs);
    restored.collation = header.collation.isEmpty() ? sqlite::kChineseCollation : header.collation;
    // A dump brings the collation that its database had.
    restored.addCollation = header.image == BackupImage::Embedded;
    createDatabase(maintenance, target, restored, deadline);
    try {
        if (header.image == BackupImage::PostgresDump)
            restoreDump(path, header, restored.name, target, deadline);
        fillAndGrant(path, statement.disk, header, restored.name, database, target, deadline);
        swapIn(maintenance, restored.name, database, sessionBackendPid);
    } catch (...) {
        dropUnfinished(maintenance, restored.name);
        throw;
    }
}

} // namespace engine::postgres
