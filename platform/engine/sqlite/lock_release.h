// The releases of a database's write lock by this process's connections, which the connections
// of the process that wait for the lock wait on instead of sleeping. A commit is signalled once
// its lock is released (sqlite3_wal_hook, shared_flush.h); a rollback, or a writer in another
// process, gives no signal, so a wait also ends after the time it was given. Any thread.
#pragma once

#include "os/thread_annotations.h"

#include <QtGlobal>
#include <chrono>
#include <condition_variable>

namespace engine::sqlite {

class LockRelease {
public:
    // Wakes every connection that waits for the lock.
    void released() EXCLUDES(mutex_);
    // Waits for a release after the count seen (at once when one came meanwhile), for at most
    // atMost; returns the count of releases so far, to pass to the next wait.
    quint64 waitAfter(quint64 seen, std::chrono::microseconds atMost) EXCLUDES(mutex_);

private:
    os::Mutex mutex_;
    std::condition_variable released_;
    quint64 count_ GUARDED_BY(mutex_) = 0;
};

} // namespace engine::sqlite
