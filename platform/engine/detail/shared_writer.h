// The one writer of a database in this process, which commits the requests of many sessions
// together. A request is whole work that carries no transaction of its own (an apply, a counter
// draw, a lone statement). The writer runs the requests in the order they come on a connection of
// its own, each in a savepoint of one transaction that it shares with the requests queued beside
// it, and commits that batch with one flush; a request is answered once its batch is durable.
// A request that fails (or asks to be undone) is rolled back to its savepoint: the others of its
// batch are kept. Its changes are visible to other connections only once its batch commits, as a
// transaction's are.
//
// The writer hands each committed batch to a thread of its own, which waits for the flush that
// makes it durable and then answers its requests, while the writer runs the next batch; a flush
// serves every batch committed before it began.
//
// A batch ends after Limits::requests requests, after Limits::time, or when no request waits.
// The writer keeps its connection open for kIdleLinger after its last request, as a session
// would, so that the next request finds it; closeIdle() closes it at once, for a database that is
// to be taken for exclusive use. Any thread.
#pragma once

#include "os/thread_annotations.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace engine {
class Connection;
}

namespace engine::detail {

class SharedWriter {
public:
    static constexpr std::chrono::seconds kIdleLinger{1};

    // The bounds of a batch.
    struct Limits {
        std::size_t requests = 256;
        std::chrono::milliseconds time{5};
    };

    // Makes its changes through the connection given and returns whether to keep them; throwing
    // undoes them as well (Connection::Request).
    using Work = std::function<bool(Connection&)>;

    // The writer of the database that key names, started at its first request.
    static SharedWriter& of(const QString& key);
    // Has the writer of that database, if there is one and it waits for requests, close its
    // connection; returns once it is closed. A writer that runs requests keeps its connection.
    static void closeIdle(const QString& key);

    SharedWriter();
    explicit SharedWriter(Limits limits);
    ~SharedWriter();
    SharedWriter(const SharedWriter&) = delete;
    SharedWriter& operator=(const SharedWriter&) = delete;

    // Runs work in the next batch, connecting with connectionString when the writer has no
    // connection open, and returns once the batch is durable: the row id of the last row that
    // work inserted, when it kept its changes (0: none). Rethrows what work threw, or the
    // failure of its batch (its begin or its commit), in which case nothing of it was kept.
    qint64 run(const QString& connectionString, const Work& work) EXCLUDES(mutex_);
    // The requests that wait for their batch to begin.
    std::size_t waiting() EXCLUDES(mutex_);

private:
    struct Request;
    struct Savepoints;
    enum class Wake { Run, Close, Stop };
    // A batch committed, to be answered once durable() has returned.
    struct Committed {
        std::vector<Request*> requests;
        std::function<void()> durable;
    };

    void serve() EXCLUDES(mutex_);
    // Waits for a request: Run once one is queued; Close when the connection, open, saw none for
    // kIdleLinger or closeIdle() asks; Stop when the writer ends.
    Wake waitForWork(bool connectionOpen) EXCLUDES(mutex_);
    // The connection that waited idle is closed.
    void closed() EXCLUDES(mutex_);
    // Tells closeIdle() that it waits no more.
    void answerClose() REQUIRES(mutex_);
    void closeIfIdle() EXCLUDES(mutex_);
    void runBatch(Connection& connection, Savepoints& savepoints) EXCLUDES(mutex_);
    static bool runInSavepoint(Connection& connection, Savepoints& savepoints, Request& request);
    // The flushing thread: answers the committed batches once they are durable.
    void answerDurable() EXCLUDES(mutex_);
    // The next request of a batch that began at start and holds count requests; none when the
    // batch is full, its time is up, or no request waits.
    Request* next(std::size_t count, std::chrono::steady_clock::time_point start) EXCLUDES(mutex_);
    // Every request waiting, taken from the queue.
    std::vector<Request*> takeWaiting() EXCLUDES(mutex_);
    // Puts requests that must run again before the waiting ones, in their order.
    void requeue(const std::vector<Request*>& requests) EXCLUDES(mutex_);
    // Answers requests; failure, when set, stands for the ones that carry no failure of their own.
    static void answer(const std::vector<Request*>& requests, const std::exception_ptr& failure);

    const Limits limits_;
    os::Mutex mutex_;
    std::condition_variable queued_;
    std::deque<Request*> queue_ GUARDED_BY(mutex_);
    std::condition_variable closeAnswered_;
    bool stopping_ GUARDED_BY(mutex_) = false;
    // The writer may have its connection open: from the moment it takes a batch on.
    bool connected_ GUARDED_BY(mutex_) = false;
    // closeIdle() waits for the writer to close its connection, or to find requests waiting.
    bool closeAsked_ GUARDED_BY(mutex_) = false;
    std::condition_variable committedQueued_;
    std::deque<Committed> committed_ GUARDED_BY(mutex_);
    bool flusherStopping_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
    std::thread flusher_;
};

} // namespace engine::detail
