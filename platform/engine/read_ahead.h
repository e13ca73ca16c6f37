// While a ReadAhead lasts, its query reads each next block of rows (CacheSize of them) from the
// engine on a thread of the ReadAhead's own, while the thread that uses the query goes through
// the rows before it: for a long read whose rows are converted and sent on as they come. With
// blockBytes, a block has more rows when that many bytes hold more rows like the ones before, so
// that small rows do not make the two threads wait for each other every few rows. A
// failure of that read is thrown by the Query::next() that reaches the block, as without it.
// Meanwhile the query's connection is the reading thread's: the query's user may move through
// the rows and read their values, and must run nothing else on the connection. The query outlives
// the ReadAhead; one at a time. Used by the thread of the query.
#pragma once

#include "os/thread_annotations.h"

#include <QtGlobal>
#include <condition_variable>
#include <exception>
#include <thread>

namespace engine {

class Query;

class ReadAhead {
public:
    explicit ReadAhead(Query& query, qsizetype blockBytes = 0);
    // Waits for the block being read: the query goes on with it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

private:
    friend class Query;

    // Has the reading thread read the query's next block.
    void start() EXCLUDES(mutex_);
    // Returns once the block started is read, with what its read threw (or none).
    std::exception_ptr wait() EXCLUDES(mutex_);
    void serve() EXCLUDES(mutex_);

    Query& query_;
    const qsizetype blockBytes_;
    os::Mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool requested_ GUARDED_BY(mutex_) = false;
    bool reading_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::exception_ptr error_ GUARDED_BY(mutex_);
    std::thread thread_;
};

} // namespace engine
