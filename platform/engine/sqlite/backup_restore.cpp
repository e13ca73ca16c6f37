#include "engine/detail/backup_checks.h"
#include "engine/sqlite/admin_support.h"
#include "engine/sqlite/administration.h"
#include "engine/sqlite/database_files.h"
#include "engine/sqlite/handle_pool.h"
#include "engine/sqlite/image_vfs.h"
#include "engine/sqlite/restore_image.h"
#include "os/posix_file.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::sqlite {
namespace {

static_assert(kImageOffset == kBackupHeaderSize);

constexpr int kPagesPerStep = 1024;

// error is the errno of the failed call, taken right after it: building the message may change
// errno.
[[noreturn]] void fileError(const QString& message, int error) {
    throw EngineError(ErrorCode::FileError, message + u": "_qs + os::posix::errorText(error));
}

// Writes all of bytes at offset into the backup file open as fd.
void writeAt(int fd, QByteArrayView bytes, off_t offset, const QString& path) {
    const ssize_t written = ::pwrite(fd, bytes.data(), size_t(bytes.size()), offset);
    // A write to a regular file falls short only when the disk is full.
    const int error = written < 0 ? errno : ENOSPC;
    if (written != bytes.size())
        fileError(u"Cannot write the backup file "_qs + path, error);
}

DatabaseEntry existingDatabase(const Catalog& catalog, const QString& name) {
    if (name.compare(u"master"_qs, Qt::CaseInsensitive) == 0)
        catalogNotBackedUp();
    std::optional<DatabaseEntry> entry = catalog.database(name);
    if (!entry)
        backedUpDatabaseMissing(name);
    return *entry;
}

// Copies every page of source into dest in steps, checking the deadline between steps.
void copyPages(const Database& dest, const Database& source, const Deadline& deadline) {
    sqlite3_backup* backup = sqlite3_backup_init(dest.get(), "main", source.get(), "main");
    if (!backup)
        throwError(dest.get(), sqlite3_errcode(dest.get()));
    int rc = SQLITE_OK;
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (deadline.expired()) {
            sqlite3_backup_finish(backup);
            throwTimeout();
        }
        rc = sqlite3_backup_step(backup, kPagesPerStep);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throwError(dest.get(), sqlite3_errcode(dest.get()) ? sqlite3_errcode(dest.get()) : rc);
}

// Writes a consistent image of the database after the header block of the file at path, which is
// open as fd. The source holds one read transaction for the whole copy: writers go on committing
// to the log meanwhile, and since the snapshot never changes the copy never has to start again.
void writeImage(const DatabaseEntry& entry, const QString& path, int fd, const Deadline& deadline) {
    const Database source = openDatabaseFiles(entry, SQLITE_OPEN_READWRITE, deadline.remainingMs());
    limitTime(source, deadline);
    execWithin(source, QStringLiteral("BEGIN; SELECT count(*) FROM sqlite_schema;"), deadline);
    {
        // The file exists: SQLite is never the one to create it.
        const Database image(path, SQLITE_OPEN_READWRITE, imageVfsName());
        execWithin(image, QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"),
                   deadline);
        copyPages(image, source, deadline);
    }
    // The image of a database in write-ahead-log mode says so in its header; a backup image is
    // read on its own, so mark it as a database with a rollback journal (format bytes 18, 19).
    writeAt(fd, "\x01\x01", kImageOffset + 18, path);
}

// Whether path names one of the instance's own files, the catalog or a data or log file of one
// of its databases, under any of its names.
bool isInstanceFile(const QString& path, const InstanceLayout& layout, const Catalog& catalog) {
    QStringList own = catalog.databaseFiles();
    own.append(layout.masterFile());
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const FileIdentity identity = FileIdentity::of(path);
    return std::ranges::any_of(own, [&](const QString& file) {
        return file == path || file == canonical ||
               (identity != FileIdentity{} && FileIdentity::of(file) == identity);
    });
}

QString backupTarget(const BackupDatabase& statement, const InstanceLayout& layout,
                     const Catalog& catalog) {
    const QString path = statementPath(statement.disk, layout.backupDir());
    checkBackupTarget(path, statement.disk, statement.init,
                      [&](const QString& file) { return isInstanceFile(file, layout, catalog); });
    return path;
}

// Checks the image, writes the header that names its database, and makes it durable.
void finishBackupFile(int fd, const QString& temporary, const DatabaseEntry& entry,
                      const Deadline& deadline) {
    {
        const Database image(temporary, SQLITE_OPEN_READONLY, imageVfsName());
        const QString problems = integrityProblems(image, deadline);
        if (!problems.isEmpty())
            throw EngineError(ErrorCode::FileError, u"The backup of database '"_qs + entry.name +
                                                        u"' did not pass its check: "_qs +
                                                        problems);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        fileError(u"Cannot write the backup file "_qs + temporary, error);
    }
    BackupHeader header;
    header.database = entry.name;
    header.collation = entry.collation;
    header.created = QDateTime::currentDateTimeUtc();
    header.imageSize = st.st_size - kBackupHeaderSize;
    header.imageSha256 = backupImageHash(temporary, header.imageSize);
    writeAt(fd, encodeBackupHeader(header), 0, temporary);
    if (::fsync(fd) != 0) {
        const int error = errno;
        fileError(u"Cannot write the backup file "_qs + temporary, error);
    }
}

// Renames the finished temporary file over the target and makes the rename durable.
void putInPlace(os::posix::TempFile& temporary, const QString& target) {
    fileStep([&] {
        os::posix::renameOver(temporary.path(), target);
        temporary.release();
        os::posix::syncFolder(QFileInfo(target).path());
    });
}

// The header of a backup file after checking that it is one, of the named database, with the
// image it holds.
BackupHeader checkedBackup(const RestoreDatabase& statement, const QString& path,
                           const DatabaseEntry& entry) {
    const BackupHeader header = checkedBackupHeader(path, statement.disk, entry.name);
    if (header.image != BackupImage::Embedded)
        throw EngineError(ErrorCode::BackupUnreadable,
                          u"Cannot open backup device '"_qs + statement.disk +
                              u"': the backup was made by a PostgreSQL server."_qs);
    return header;
}

} // namespace

void backupDatabase(const BackupDatabase& statement, const InstanceLayout& layout,
                    const Deadline& deadline) {
    const Catalog catalog(layout.masterFile(), false, deadline.remainingMs());
    const DatabaseEntry entry = existingDatabase(catalog, statement.name);
    const QString target = backupTarget(statement, layout, catalog);
    // A file of this backup's own, written beside the target and removed unless put in place.
    os::posix::TempFile temporary = fileStep([&] { return os::posix::TempFile(target, 0600); });
    // A backup holds the whole database: for the engine's user alone, whatever the umask.
    fileStep([&] { temporary.setMode(0600); });
    writeImage(entry, temporary.path(), temporary.fd(), deadline);
    finishBackupFile(temporary.fd(), temporary.path(), entry, deadline);
    putInPlace(temporary, target);
}

void restoreDatabase(const RestoreDatabase& statement, const InstanceLayout& layout,
                     const Deadline& deadline) {
    const Catalog catalog = writableCatalog(layout, deadline);
    CatalogTransaction transaction(catalog);
    const DatabaseEntry entry = existingDatabase(catalog, statement.name);
    const QString path = statementPath(statement.disk, layout.backupDir());
    const BackupHeader header = checkedBackup(statement, path, entry);
    // Nothing of the live database changes before the image is checked whole, in a copy that
    // nobody else can change; the pages then go in as one transaction.
    const RestoreImage checked(path, statement.disk, header, entry, deadline);

    const Database dest = openExclusive(
        entry,
        QStringLiteral("Exclusive access could not be obtained because the database is in use. "
                       "RESTORE DATABASE is terminating abnormally."));
    {
        const Database image(checked.path(), SQLITE_OPEN_READONLY);
        limitTime(dest, deadline);
        copyPages(dest, image, deadline);
    }
    // Every restored page goes into the data file and the log is emptied.
    execWithin(dest, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), deadline);
    if (!header.collation.isEmpty())
        catalog.setCollation(entry.id, header.collation);
    transaction.commit();
}

} // namespace engine::sqlite
