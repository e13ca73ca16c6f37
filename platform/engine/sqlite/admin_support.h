// What the administration statements share: the time limit on their own SQLite connections,
// taking a database for exclusive use, and file steps whose failure is the statement's. Any thread.
#pragma once

#include "engine/deadline.h"
#include "engine/detail/file_step.h"
#include "engine/detail/statement_path.h"
#include "engine/sqlite/catalog.h"
#include "engine/sqlite/handle.h"

namespace engine::sqlite {

// Interrupts statements on db once the deadline has passed; deadline must outlive db.
void limitTime(const Database& db, const Deadline& deadline);

// Runs sql on db and converts an interruption at the deadline into Timeout.
void execWithin(const Database& db, const QString& sql, const Deadline& deadline);

// The result of PRAGMA integrity_check on db: empty when the database is sound.
QString integrityProblems(const Database& db, const Deadline& deadline);

// Opens the database with no other connection to it, in this process or another, and keeps it
// so until the returned handle closes. Throws EngineError (DatabaseInUse) when others use it.
Database openExclusive(const DatabaseEntry& entry, const QString& inUseMessage);

// The catalog opened for a change, with lock waits bounded by the deadline.
Catalog writableCatalog(const InstanceLayout& layout, const Deadline& deadline);

[[noreturn]] void throwTimeout();

} // namespace engine::sqlite
