#include "engine/sqlite/database_files.h"

#include "engine/sqlite/collation.h"
#include "engine/sqlite/log_vfs.h"
#include "engine/sqlite/tsql_functions.h"

#include <QFile>

namespace engine::sqlite {

Database openDatabaseFiles(const DatabaseEntry& entry, int flags, int busyTimeoutMs) {
    if (!(flags & SQLITE_OPEN_CREATE) && !QFile::exists(entry.dataFile))
        throw EngineError(ErrorCode::DatabaseUnavailable,
                          u"Database '"_qs + entry.name + u"' cannot be opened: its data file "_qs +
                              entry.dataFile + u" is missing."_qs);
    registerLogFile(entry.dataFile, entry.logFile);
    Database db(entry.dataFile, flags | SQLITE_OPEN_NOMUTEX, logVfsName());
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    db.exec(QStringLiteral("PRAGMA journal_size_limit = 4194304; PRAGMA foreign_keys = ON;"));
    registerCollations(db.get());
    registerTsqlFunctions(db.get(), entry.name);
    return db;
}

} // namespace engine::sqlite
