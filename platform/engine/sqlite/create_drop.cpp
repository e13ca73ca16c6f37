/*
 * Creates and drops databases, and sends each parsed administration statement to the function that
 * carries it out. Creating and dropping both hold the catalog's write transaction from the name
 * lookup to the commit, so two statements about one name run one after the other. The order of
 * file work and commit is opposite in the two: a new entry is committed only once its files exist,
 * and a dropped entry is gone before its files are removed.
 */
#include "engine/sqlite/admin_support.h"
#include "engine/sqlite/administration.h"
#include "engine/sqlite/collation.h"
#include "engine/sqlite/database_files.h"
#include "os/posix_file.h"

#include <QFile>
#include <QFileInfo>

namespace engine::sqlite {
namespace {

const QString kMaster = QStringLiteral("master");

// The local path of one of the new database's files, which must not exist yet in a folder that
// does.
QString newFilePath(const QString& fileName, const QString& baseFolder) {
    const QString path = statementPath(fileName, baseFolder);
    // exists() follows links and is false for a link whose target is missing, so links are tested
    // separately.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw EngineError(ErrorCode::FileError, u"Cannot create file '"_qs + fileName +
                                                    u"' because it already exists."_qs);
    if (!QFileInfo(QFileInfo(path).path()).isDir())
        throw EngineError(ErrorCode::FileError,
                          u"Directory lookup for the file \""_qs + fileName + u"\" failed."_qs);
    return path;
}

DatabaseEntry entryFor(const CreateDatabase& statement, const InstanceLayout& layout) {
    DatabaseEntry e;
    e.name = statement.name;
    const QString dataName =
        statement.data ? statement.data->fileName : statement.name + QStringLiteral(".mdf");
    e.dataFile = newFilePath(dataName, layout.dataDir());
    // The default log name carries the data file's folder, so a data file placed elsewhere takes
    // its log along instead of leaving it in the data folder.
    const QString logName = statement.log ? statement.log->fileName
                                          : QFileInfo(e.dataFile).path() + u'/' + statement.name +
                                                QStringLiteral("_log.ldf");
    e.logFile = newFilePath(logName, layout.dataDir());
    // Neither file exists yet, so naming the same one twice passes both checks above.
    if (e.logFile == e.dataFile)
        throw EngineError(ErrorCode::FileError,
                          u"The data file and the log file cannot both be '"_qs + logName +
                              u"'."_qs);
    e.dataName = statement.data && !statement.data->logicalName.isEmpty()
                     ? statement.data->logicalName
                     : statement.name;
    e.logName = statement.log && !statement.log->logicalName.isEmpty()
                    ? statement.log->logicalName
                    : statement.name + QStringLiteral("_log");
    // Data sizes a and b with log size c are recorded as "data: a, b; log: c"; an absent clause
    // adds nothing.
    QStringList options;
    if (statement.data)
        options << u"data: "_qs + statement.data->sizes.join(u", "_qs);
    if (statement.log)
        options << u"log: "_qs + statement.log->sizes.join(u", "_qs);
    e.fileOptions = options.join(u"; "_qs);
    // An omitted collation means the default, while an unknown one comes back empty and is refused
    // below.
    e.collation =
        statement.collation.isEmpty() ? kChineseCollation : knownCollation(statement.collation);
    if (e.collation.isEmpty())
        throw EngineError(ErrorCode::StatementInvalid,
                          u"Invalid collation '"_qs + statement.collation + u"'."_qs);
    return e;
}

// Makes the data file and its log, empty, in write-ahead-log mode and for the engine's user alone
// (the files SQLite adds beside a data file while it is open take its mode).
void createFiles(const DatabaseEntry& entry, const Deadline& deadline) {
    for (const QString& file : {entry.dataFile, entry.logFile})
        fileStep([&] { os::posix::createOwnerOnlyFile(file); });
    // Write-ahead-log mode is stored in the data file, so later connections find it set. This
    // connection closes on return, before the caller commits or removes the files.
    Database db = openDatabaseFiles(entry, SQLITE_OPEN_READWRITE, deadline.remainingMs());
    // The first change writes the file header; the checkpoint moves it into the data file.
    execWithin(db,
               QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA application_id = 1447384661; "
                              "PRAGMA wal_checkpoint(TRUNCATE);"),
               deadline);
}

void removeFiles(const DatabaseEntry& entry) {
    // Files that do not exist are passed over, so this also serves a creation that stopped
    // halfway.
    for (const QString& path : {entry.dataFile, entry.logFile, entry.dataFile + u"-shm"_qs,
                                entry.dataFile + u"-journal"_qs})
        QFile::remove(path);
}

} // namespace

void createDatabase(const CreateDatabase& statement, const InstanceLayout& layout,
                    const Deadline& deadline) {
    checkDatabaseName(statement.name);
    const Catalog catalog = writableCatalog(layout, deadline);
    CatalogTransaction transaction(catalog);
    // master has no row in the databases table, so the lookup alone would let its name through.
    if (statement.name.compare(kMaster, Qt::CaseInsensitive) == 0 ||
        catalog.database(statement.name))
        throw EngineError(ErrorCode::DatabaseExists,
                          u"Database '"_qs + statement.name +
                              u"' already exists. Choose a different database name."_qs);
    // This stays outside the try: when it refuses because a file already exists, that file must
    // not reach removeFiles.
    DatabaseEntry entry = entryFor(statement, layout);
    entry.id = catalog.addDatabase(entry);
    try {
        createFiles(entry, deadline);
        transaction.commit();
    } catch (...) {
        // Only the files need removing by hand; the transaction's destructor rolls back the new
        // entry as the exception leaves.
        removeFiles(entry);
        throw;
    }
}

void dropDatabase(const QString& name, const InstanceLayout& layout, const Deadline& deadline) {
    if (name.compare(kMaster, Qt::CaseInsensitive) == 0)
        throw EngineError(ErrorCode::StatementFailed,
                          QStringLiteral("Cannot drop the database 'master': it is the catalog "
                                         "of the instance."));
    const Catalog catalog = writableCatalog(layout, deadline);
    CatalogTransaction transaction(catalog);
    const std::optional<DatabaseEntry> entry = catalog.database(name);
    if (!entry)
        throw EngineError(ErrorCode::DatabaseMissing,
                          u"Cannot drop the database '"_qs + name +
                              u"', because it does not exist or you do not have permission."_qs);
    // A database whose data file is gone cannot be in use; it is dropped all the same.
    std::optional<Database> exclusive;
    // Exclusive use is held across the commit, so no connection can start using the database while
    // its entry is being deleted.
    if (QFileInfo::exists(entry->dataFile))
        exclusive = openExclusive(*entry, u"Cannot drop database \""_qs + entry->name +
                                              u"\" because it is currently in use."_qs);
    catalog.removeDatabase(entry->id);
    // If the commit fails, the files are still untouched and the entry remains.
    transaction.commit();
    // The connection is closed first, because SQLite may still write to the files or tidy them up
    // while closing.
    exclusive.reset();
    removeFiles(*entry);
}

void carryOut(const AdminStatement& statement, const InstanceLayout& layout,
              const Deadline& deadline) {
    if (const auto* create = std::get_if<CreateDatabase>(&statement)) {
        createDatabase(*create, layout, deadline);
    } else if (const auto* drop = std::get_if<DropDatabase>(&statement)) {
        // Each name has its own transaction, under one shared deadline. For A, B, C with B
        // missing, A stays dropped and C is not tried.
        for (const QString& name : drop->names)
            dropDatabase(name, layout, deadline);
    } else if (const auto* backup = std::get_if<BackupDatabase>(&statement)) {
        backupDatabase(*backup, layout, deadline);
    } else {
        // The last branch takes whatever is left as a restore; std::get throws for any other type,
        // so a new kind of statement needs its own branch before this.
        restoreDatabase(std::get<RestoreDatabase>(statement), layout, deadline);
    }
}

} // namespace engine::sqlite
