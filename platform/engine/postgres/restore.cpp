#include "engine/detail/backup_checks.h"
#include "engine/detail/statement_path.h"
#include "engine/engine_error.h"
#include "engine/postgres/admin_steps.h"
#include "engine/postgres/client_program.h"
#include "engine/postgres/client_roles.h"
#include "engine/postgres/databases.h"
#include "engine/postgres/embedded_import.h"
#include "engine/sqlite/collation.h"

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

// A run of consecutive entries of a dump's table of contents that the client group owned, or
// that it did not, as a list file of pg_restore's.
struct EntryRun {
    bool clients = false;
    QByteArray list;
};

// The entries of a dump's table of contents (pg_restore --list) in their order of restore, cut
// into runs by owner, the last word of each entry.
QList<EntryRun> runsByOwner(const QByteArray& toc, const QByteArray& group) {
    QList<EntryRun> runs;
    for (const QByteArray& line : toc.split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(';'))
            continue;
        const bool clients = line.simplified().split(' ').constLast() == group;
        if (runs.isEmpty() || runs.constLast().clients != clients)
            runs.append(EntryRun{clients, {}});
        runs.last().list += line + '\n';
    }
    return runs;
}

// pg_restore reads a dump from a file of its own: the image is copied out of the backup file into
// a temporary file that only the engine's user may read.
void copyDumpOut(const QString& path, const BackupHeader& header, QTemporaryFile& dump) {
    QFile backup(path);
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
}

// Restores the dump's entries, in their order, those that the client group owned under the
// group's role and the others under the login's. Whatever a client defined (a check, a
// generated column, an index expression, a materialized view) then runs with the clients' rights
// while it is restored, never with the login's, and stays the group's, for clients to alter and
// drop. The dump's owners and grants name the roles of the server it was taken on: they are left
// out, and the rights of client sessions come from the group and the login's default privileges.
void restoreDump(const QString& dumpPath, const QString& restored, const QString& dumpGroup,
                 const QString& group, const ServerTarget& target, const Deadline& deadline) {
    const QByteArray toc =
        runClientProgram(u"pg_restore"_qs, {u"--list"_qs, dumpPath}, target, deadline);
    for (const EntryRun& run : runsByOwner(toc, dumpGroup.toUtf8())) {
        QTemporaryFile list;
        if (!list.open() || list.write(run.list) != run.list.size() || !list.flush())
            throw EngineError(ErrorCode::FileError, u"Cannot write the list of a restore"_qs);
        QStringList arguments = {u"--no-owner"_qs, u"--no-acl"_qs, u"--exit-on-error"_qs,
                                 u"--no-password"_qs, u"--use-list="_qs + list.fileName()};
        if (run.clients)
            arguments << u"--role="_qs + group;
        arguments << databaseArgument(restored) << dumpPath;
        runClientProgram(u"pg_restore"_qs, arguments, target, deadline);
    }
}

// Fills the restored database from the backup, then grants the rights of client sessions anew:
// the sessions' role is named after the database it will become. The group and its rights on
// what the login makes come first, for a dump's entries that the group owned. Its connection
// ends before the swap, which needs the database unused.
void fillAndGrant(const QString& path, const QString& disk, const BackupHeader& header,
                  const QString& restored, const QString& database, const ServerTarget& target,
                  const Deadline& deadline) {
    const AdminConnection connection(withDatabase(target, restored), deadline);
    if (header.image == BackupImage::Embedded) {
        importEmbeddedBackup(path, disk, connection, deadline);
    } else {
        grantClientRights(connection, database);
        QTemporaryFile dump;
        copyDumpOut(path, header, dump);
        restoreDump(dump.fileName(), restored, clientGroupName(header.database),
                    clientGroupName(database), target, deadline);
    }
    grantClientRights(connection, database);
}

// Puts the restored database in the place of the old one by renames, and drops the old one.
void swapIn(const AdminConnection& maintenance, const QString& restored, const QString& database,
            int sessionBackendPid) {
    // Filling the new database may have taken long, so the check made at the start no longer says
    // enough.
    checkNotUsed(maintenance, database, sessionBackendPid);
    const QString aside = unusedName(database, u"replaced"_qs);
    try {
        // PostgreSQL refuses to rename a database that has other sessions, which makes this step
        // the real guard; the check before it can be outrun.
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
        // The old database gets its name back, so a failed exchange leaves it where it was. The
        // caller then drops the restored one.
        renameDatabase(maintenance, aside, database);
        throw;
    }
    // The old data goes only once the new database bears its name.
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
        fillAndGrant(path, statement.disk, header, restored.name, database, target, deadline);
        swapIn(maintenance, restored.name, database, sessionBackendPid);
    } catch (...) {
        dropUnfinished(maintenance, restored.name);
        throw;
    }
}

} // namespace engine::postgres
