// Idle SQLite connections of ended sessions, kept a short while for the next session to the same
// file. Opening a database anew costs more than most sessions do: SQLite reads the schema again
// and, when the closing connection was the database's last, checkpoints the log, empties it and
// rebuilds the wal-index on the next open. Any thread; a connection is used by one thread at a
// time, and the pool hands each to one taker.
//
// A kept connection still holds the shared lock of an open one, and its database's wal-index and
// log. Taking a database for exclusive use (restore, drop) first closes this process's idle
// connections to it with release(); a service stop, seen in any process, closes every idle
// connection there (live_sessions.h); idle connections close by themselves after kIdleLifetime,
// so that other processes wait for no longer; and all close when the process ends.
#pragma once

#include "engine/sqlite/handle.h"

#include <QString>
#include <chrono>
#include <optional>
#include <sys/types.h>

namespace engine::sqlite {

// Which file a path named when it was opened: a file replaced under the same name is another.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    // The file path names now; a default identity when there is none.
    static FileIdentity of(const QString& path);
    bool operator==(const FileIdentity&) const = default;
};

// What a kept connection was opened on: the file and the run of the engine's service.
struct HandleOrigin {
    QString path;
    FileIdentity file;
    quint64 serviceGeneration = 0;

    bool operator==(const HandleOrigin&) const = default;
};

class HandlePool {
public:
    static constexpr std::chrono::seconds kIdleLifetime{5};
    static constexpr int kMaxIdlePerFile = 8;

    static HandlePool& instance();
    ~HandlePool();
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;

    // An idle connection opened on exactly origin, if one is kept. Idle connections to the same
    // path from another file or service run are closed. A path that names no file has none.
    std::optional<Database> take(const HandleOrigin& origin);
    // Keeps db, which must have no statement, transaction or callback left from its session.
    // Closes it instead when enough connections to its file are kept already.
    void give(HandleOrigin origin, Database db);
    // Closes every idle connection to path.
    void release(const QString& path);
    // Closes every idle connection.
    void releaseAll();

private:
    HandlePool();
    class State;
    std::unique_ptr<State> state_;
};

} // namespace engine::sqlite
