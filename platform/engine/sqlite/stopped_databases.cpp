#include "engine/sqlite/stopped_databases.h"

#include "engine/instance.h"
#include "engine/sqlite/catalog.h"
#include "engine/sqlite/database_files.h"

#include <QFile>
#include <chrono>

namespace engine::sqlite {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Copies every frame of the log into the data file and empties the log. SQLite waits (busy
// timeout) for readers of other connections to finish and for a writer to let go.
void complete(const DatabaseEntry& entry, Clock::time_point deadline) {
    const Database db =
        openDatabaseFiles(entry, SQLITE_OPEN_READWRITE, millisecondsUntil(deadline));
    // A connection finds the database in log mode only once it has read it; before, a
    // checkpoint does nothing and reports success.
    db.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

} // namespace

void completeStoppedDatabases(const QString& instance, int waitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    const InstanceLayout layout{instanceFolder(instance)};
    try {
        if (!QFile::exists(layout.masterFile()))
            return;
        const Catalog catalog(layout.masterFile(), false, millisecondsUntil(deadline));
        for (const DatabaseEntry& entry : catalog.databases()) {
            try {
                complete(entry, deadline);
            } catch (const EngineError&) {
                // Its files are gone or cannot be opened: there is nothing to complete.
            }
        }
    } catch (const EngineError&) {
        // Without its catalog, the instance names no databases.
    }
}

} // namespace engine::sqlite
