// The databases of a PostgreSQL server as the administration statements see them: found by name
// ignoring case, made with the engine's collation, their use by other sessions. One thread.
#pragma once

#include "engine/deadline.h"
#include "engine/postgres/admin_connection.h"

#include <optional>

namespace engine::postgres {

// Whether name stands for the server's catalog: "master" or the maintenance database.
bool isCatalogName(const QString& name);

// The name of the database called name ignoring case (the one spelt exactly so when there are
// several); nullopt when there is none.
std::optional<QString> existingDatabase(const AdminConnection& maintenance, const QString& name);

// The database's name when it exists; otherwise throws EngineError (DatabaseMissing) with the
// message that BACKUP and RESTORE give.
QString backedUpDatabase(const AdminConnection& maintenance, const QString& name);

// Whether a session other than the administration's own and sessionBackendPid is connected to the
// database (name as the server spells it).
bool usedByOthers(const AdminConnection& maintenance, const QString& database,
                  int sessionBackendPid);

struct NewDatabase {
    QString name;
    QString collation;        // one the engine knows, as it spells it
    QString comment;          // recorded as the database's comment when not empty
    bool addCollation = true; // false when a dump that is restored into it brings it
};

// Creates the database from template0 in UTF-8 with ICU's Chinese order and adds the engine's
// collation to it (unless told not to), so that COLLATE clauses written for the embedded engine
// work unchanged. A database that could not be finished is dropped again. Throws EngineError.
void createDatabase(const AdminConnection& maintenance, const ServerTarget& target,
                    const NewDatabase& database, const Deadline& deadline);

// A name for a database that does not exist yet: base (cut short to fit the server's limit), then
// "_", kind and a random suffix.
QString unusedName(const QString& base, const QString& kind);

// Renames a database (names as the server spells them), with no time limit: a swap that has begun
// is finished. Throws EngineError; DatabaseInUse while someone is connected to it.
void renameDatabase(const AdminConnection& maintenance, const QString& from, const QString& to);

// Drops the database (name as the server spells it). Throws EngineError.
void dropDatabase(const AdminConnection& maintenance, const QString& database);
// Drops a database of the statement's own making (one that a failed restore filled, or the one a
// restore replaced), ending any session left in it, after the deadline too. A failure to drop it
// leaves it: the statement's own outcome is the one reported.
void dropUnfinished(const AdminConnection& maintenance, const QString& database) noexcept;

} // namespace engine::postgres
