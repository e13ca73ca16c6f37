// Commits that share one flush of the log. In write-ahead-log mode a commit is in the log file
// once SQLite has written it, and durable once the log file is flushed. The engine's connections
// commit without flushing (synchronous = NORMAL) and flush afterwards, out of the database's
// write lock, through the one SharedFlush of their log file: the commits that sessions make while
// a flush runs reach the disk together with the next one, instead of one flush each. A commit is
// answered only once it is durable. Any thread.
#pragma once

#include "engine/sqlite/lock_release.h"
#include "os/thread_annotations.h"

#include <QString>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <sqlite3.h>

namespace engine::sqlite {

class SharedFlush {
public:
    // flush makes everything written to the file so far durable; it returns 0 or an errno value.
    explicit SharedFlush(std::function<int()> flush);

    // Returns once everything written to the file before the call is durable, through a flush
    // that began after the call and that every caller waiting meanwhile shares. 0, or the errno
    // value of the flush that failed.
    int flushWritten() EXCLUDES(mutex_);

private:
    const std::function<int()> flush_;
    os::Mutex mutex_;
    std::condition_variable flushed_;
    quint64 requested_ GUARDED_BY(mutex_) = 0;
    quint64 completed_ GUARDED_BY(mutex_) = 0;
    bool flushing_ GUARDED_BY(mutex_) = false;
};

// Has a session's connection, whose database keeps its log in logFile, commit without flushing and
// then wait for the log's shared flush; it also checkpoints the log as SQLite's default does, and
// signals the release of the write lock to the process's connections that wait for it. The log
// file stays open for the flushes; a new one at its path (the database made anew) is followed.
// Call it after the connection's first read: the setting reads the schema.
void flushCommitsTogether(sqlite3* db, const QString& logFile);

// While it lasts, the commits of this thread's connections leave their flush to the one who made
// the deferral: flush() names the shared flush that makes them durable (none when nothing
// committed). Such a commit is visible to other connections at once, as every commit is before
// its flush, and must not be answered before the flush. Used by one thread.
class FlushDeferral {
public:
    FlushDeferral();
    ~FlushDeferral();
    FlushDeferral(const FlushDeferral&) = delete;
    FlushDeferral& operator=(const FlushDeferral&) = delete;

    SharedFlush* flush() const { return flush_; }
    // For the commit hook: whether a deferral on this thread takes the flush of its commit.
    static bool takes(SharedFlush& flush);

private:
    FlushDeferral* outer_;
    SharedFlush* flush_ = nullptr;
};

// The releases of the write lock of the database that keeps its log in logFile, which its
// connections' commits signal; kept for the life of the process.
LockRelease& lockReleaseOf(const QString& logFile);

} // namespace engine::sqlite
