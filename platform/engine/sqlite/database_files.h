// Opening a database of an instance over its two files, the same way for every connection (see
// log_vfs.h). Any thread.
#pragma once

#include "engine/sqlite/catalog.h"
#include "engine/sqlite/handle.h"

namespace engine::sqlite {

// Opens the database with the given SQLite flags and sets it up as every connection has it.
// Waits up to busyTimeoutMs for locks. Throws EngineError.
Database openDatabaseFiles(const DatabaseEntry& entry, int flags, int busyTimeoutMs);

} // namespace engine::sqlite
