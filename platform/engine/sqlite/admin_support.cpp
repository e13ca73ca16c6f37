#include "engine/sqlite/admin_support.h"

#include "engine/detail/shared_writer.h"
#include "engine/sqlite/collation.h"
#include "engine/sqlite/database_files.h"
#include "engine/sqlite/handle_pool.h"

#include <QStringList>

namespace engine::sqlite {
namespace {

int progress(void* deadline) {
    return static_cast<const Deadline*>(deadline)->expired() ? 1 : 0;
}

} // namespace

void throwTimeout() {
    throw EngineError(ErrorCode::Timeout, QStringLiteral("Query timeout expired"));
}

void limitTime(const Database& db, const Deadline& deadline) {
    sqlite3_progress_handler(db.get(), 1000, progress, const_cast<Deadline*>(&deadline));
    sqlite3_busy_timeout(db.get(), deadline.remainingMs());
}

void execWithin(const Database& db, const QString& sql, const Deadline& deadline) {
    try {
        db.exec(sql);
    } catch (const EngineError&) {
        if (deadline.expired())
            throwTimeout();
        throw;
    }
}

QString integrityProblems(const Database& db, const Deadline& deadline) {
    // Indexes on text columns are ordered by the database's collations: without them the check
    // cannot read such an index and reports a sound image as damaged.
    registerCollations(db.get());
    limitTime(db, deadline);
    QStringList problems;
    try {
        const Statement check(db.get(), QStringLiteral("PRAGMA integrity_check"));
        while (check.step())
            problems.append(check.text(0));
    } catch (const EngineError& e) {
        if (deadline.expired())
            throwTimeout();
        return e.message();
    }
    return problems == QStringList{QStringLiteral("ok")} ? QString() : problems.join(u"; "_qs);
}

Database openExclusive(const DatabaseEntry& entry, const QString& inUseMessage) {
    // The idle connections that this process keeps would hold the database as if in use: the
    // shared writer's, then the pool's, where the writer's goes when it closes.
    detail::SharedWriter::closeIdle(entry.dataFile);
    HandlePool::instance().release(entry.dataFile);
    Database db = openDatabaseFiles(entry, SQLITE_OPEN_READWRITE, 0);
    // In exclusive locking mode the first read takes the data file's exclusive lock, which fails
    // while any other connection (each holds a shared lock while open) uses the database.
    db.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    try {
        db.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    } catch (const EngineError& e) {
        if (e.code() == ErrorCode::Timeout)
            throw EngineError(ErrorCode::DatabaseInUse, inUseMessage);
        throw;
    }
    return db;
}

Catalog writableCatalog(const InstanceLayout& layout, const Deadline& deadline) {
    return Catalog(layout.masterFile(), true, deadline.remainingMs());
}

} // namespace engine::sqlite
