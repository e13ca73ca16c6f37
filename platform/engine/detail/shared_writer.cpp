#include "engine/detail/shared_writer.h"

#include "engine/command.h"
#include "engine/connection.h"
#include "engine/detail/session.h"
#include "engine/engine_error.h"

#include <map>
#include <memory>

namespace engine::detail {

// A request is answered under a mutex of its own, so that the requester that wakes does not wait
// for the writer's mutex, which the writer and the other requesters take meanwhile.
struct SharedWriter::Request {
    Request(const QString& connectionString, const Work& work)
        : connectionString(connectionString)
        , work(work) {}

    const QString& connectionString;
    const Work& work;
    // Set by the writer before it answers, read by the requester after.
    std::exception_ptr error;
    qint64 insertion = 0;
    os::Mutex mutex;
    bool done GUARDED_BY(mutex) = false;
    std::condition_variable answered;
};

// The statements around each request, compiled once per connection.
struct SharedWriter::Savepoints {
    explicit Savepoints(Connection& connection)
        : save(connection)
        , release(connection)
        , undo(connection) {
        prepare(save, QStringLiteral("SAVEPOINT request"));
        prepare(release, QStringLiteral("RELEASE request"));
        prepare(undo, QStringLiteral("ROLLBACK TO request"));
    }

    static void prepare(Command& command, const QString& text) {
        command.setCommandText(text);
        command.setPrepared(true);
    }

    Command save;
    Command release;
    Command undo;
};

namespace {

void rollBackQuietly(Connection& connection) {
    try {
        if (connection.inTransaction())
            connection.rollback();
    } catch (const EngineError&) {
        // The connection is closed next: its transaction ends with it.
    }
}

struct Writers {
    os::Mutex mutex;
    std::map<QString, std::unique_ptr<SharedWriter>> byKey GUARDED_BY(mutex);
};

Writers& writers() {
    static Writers writers;
    return writers;
}

} // namespace

SharedWriter& SharedWriter::of(const QString& key) {
    Writers& all = writers();
    const os::MutexLocker lock(all.mutex);
    std::unique_ptr<SharedWriter>& writer = all.byKey[key];
    if (!writer)
        writer = std::make_unique<SharedWriter>();
    return *writer;
}

void SharedWriter::closeIdle(const QString& key) {
    SharedWriter* writer = nullptr;
    {
        Writers& all = writers();
        const os::MutexLocker lock(all.mutex);
        const auto found = all.byKey.find(key);
        if (found == all.byKey.end())
            return;
        writer = found->second.get(); // writers live as long as the process
    }
    writer->closeIfIdle();
}

SharedWriter::SharedWriter()
    : SharedWriter(Limits{}) {}

SharedWriter::SharedWriter(Limits limits)
    : limits_(limits) {
    thread_ = std::thread([this] { serve(); });
    flusher_ = std::thread([this] { answerDurable(); });
}

SharedWriter::~SharedWriter() {
    {
        const os::MutexLocker lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
    {
        const os::MutexLocker lock(mutex_);
        flusherStopping_ = true;
    }
    committedQueued_.notify_one();
    flusher_.join();
}

void SharedWriter::closeIfIdle() {
    os::MutexLocker lock(mutex_);
    if (!connected_)
        return;
    closeAsked_ = true;
    queued_.notify_one();
    while (closeAsked_)
        lock.wait(closeAnswered_);
}

void SharedWriter::answerClose() {
    closeAsked_ = false;
    closeAnswered_.notify_all();
}

qint64 SharedWriter::run(const QString& connectionString, const Work& work) {
    Request request(connectionString, work);
    {
        const os::MutexLocker lock(mutex_);
        queue_.push_back(&request);
    }
    queued_.notify_one();
    {
        os::MutexLocker lock(request.mutex);
        while (!request.done)
            lock.wait(request.answered);
    }
    if (request.error)
        std::rethrow_exception(request.error);
    return request.insertion;
}

std::size_t SharedWriter::waiting() {
    const os::MutexLocker lock(mutex_);
    return queue_.size();
}

void SharedWriter::serve() {
    Connection connection;
    // Nothing that a request's statements return reaches its client before the commit, which
    // checks the service.
    connection.setServiceCheckedAtCommit(true);
    // Its requests run the same statements again and again.
    connection.setStatementsKept(true);
    Savepoints savepoints(connection);
    for (;;) {
        switch (waitForWork(connection.isOpen())) {
        case Wake::Stop:
            return;
        case Wake::Close:
            connection.close();
            closed();
            break;
        case Wake::Run:
            runBatch(connection, savepoints);
            break;
        }
    }
}

SharedWriter::Wake SharedWriter::waitForWork(bool connectionOpen) {
    os::MutexLocker lock(mutex_);
    if (!connectionOpen) {
        connected_ = false;
        answerClose();
    }
    const auto until = std::chrono::steady_clock::now() + kIdleLinger;
    bool lingering = connectionOpen;
    while (queue_.empty() && !stopping_ && lingering && !closeAsked_)
        lingering = lock.waitUntil(queued_, until);
    if (connectionOpen && queue_.empty() && !stopping_)
        return Wake::Close;
    while (queue_.empty() && !stopping_)
        lock.wait(queued_);
    // Requests that wait keep the database in use, as the sessions that sent them do.
    answerClose();
    if (queue_.empty())
        return Wake::Stop;
    connected_ = true;
    return Wake::Run;
}

void SharedWriter::closed() {
    const os::MutexLocker lock(mutex_);
    connected_ = false;
    answerClose();
}

namespace {

// Begins the shared transaction, on a new connection when none is open. A connection left from an
// earlier run of the engine's service fails with ServiceStopped and closes: a new one then tries.
void begin(Connection& connection, const QString& connectionString) {
    const auto beginOn = [&] {
        if (!connection.isOpen())
            connection.setConnectionString(connectionString);
        connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
    };
    const bool wasOpen = connection.isOpen();
    try {
        beginOn();
    } catch (const EngineError& e) {
        if (!wasOpen || e.code() != ErrorCode::ServiceStopped)
            throw;
        connection.close();
        beginOn();
    }
}

} // namespace

// Runs work in a savepoint of the shared transaction, keeping its changes only when it asks for
// them and did not fail. False when its failure ended the shared transaction itself (the engine
// rolls a whole transaction back on some failures).
bool SharedWriter::runInSavepoint(Connection& connection, Savepoints& savepoints,
                                  Request& request) {
    savepoints.save.execute();
    connection.session_->setLastInsertion(0);
    bool keep = false;
    try {
        keep = request.work(connection);
    } catch (...) {
        request.error = std::current_exception();
    }
    if (!connection.inTransaction())
        return false;
    if (keep)
        request.insertion = connection.session_->lastInsertion();
    else
        savepoints.undo.execute();
    savepoints.release.execute();
    return true;
}

void SharedWriter::runBatch(Connection& connection, Savepoints& savepoints) {
    const auto start = std::chrono::steady_clock::now();
    Request* first = next(0, start);
    try {
        begin(connection, first->connectionString);
    } catch (...) {
        // What keeps this batch from beginning keeps the waiting requests' batches too.
        std::vector<Request*> failed = takeWaiting();
        failed.insert(failed.begin(), first);
        connection.close();
        answer(failed, std::current_exception());
        return;
    }
    std::vector<Request*> batch;
    std::exception_ptr failure;
    try {
        for (Request* request = first; request; request = next(batch.size(), start)) {
            batch.push_back(request);
            if (runInSavepoint(connection, savepoints, *request))
                continue;
            // Its failure took the batch's other changes with it: they run again.
            batch.pop_back();
            if (!request->error)
                request->error = std::make_exception_ptr(
                    EngineError(ErrorCode::StatementFailed,
                                QStringLiteral("The request ended its transaction.")));
            answer({request}, {});
            requeue(batch);
            connection.close();
            return;
        }
        std::function<void()> durable = connection.commitBeforeDurable();
        {
            const os::MutexLocker lock(mutex_);
            committed_.push_back({std::move(batch), std::move(durable)});
        }
        committedQueued_.notify_one();
        return;
    } catch (...) {
        failure = std::current_exception();
        rollBackQuietly(connection);
        connection.close();
    }
    answer(batch, failure);
}

void SharedWriter::answerDurable() {
    for (;;) {
        std::deque<Committed> taken;
        {
            os::MutexLocker lock(mutex_);
            while (committed_.empty() && !flusherStopping_)
                lock.wait(committedQueued_);
            if (committed_.empty())
                return;
            taken.swap(committed_);
        }
        // The flush of the last batch makes the ones committed before it durable too.
        std::exception_ptr failure;
        try {
            taken.back().durable();
        } catch (...) {
            failure = std::current_exception();
        }
        for (const Committed& batch : taken)
            answer(batch.requests, failure);
    }
}

SharedWriter::Request* SharedWriter::next(std::size_t count,
                                          std::chrono::steady_clock::time_point start) {
    if (count >= limits_.requests ||
        (count > 0 && std::chrono::steady_clock::now() - start >= limits_.time))
        return nullptr;
    const os::MutexLocker lock(mutex_);
    if (queue_.empty())
        return nullptr;
    Request* request = queue_.front();
    queue_.pop_front();
    return request;
}

std::vector<SharedWriter::Request*> SharedWriter::takeWaiting() {
    const os::MutexLocker lock(mutex_);
    std::vector<Request*> waiting(queue_.begin(), queue_.end());
    queue_.clear();
    return waiting;
}

void SharedWriter::requeue(const std::vector<Request*>& requests) {
    const os::MutexLocker lock(mutex_);
    for (Request* request : requests) {
        // What the run given up found is no finding of the next.
        request->error = nullptr;
        request->insertion = 0;
    }
    queue_.insert(queue_.begin(), requests.begin(), requests.end());
}

void SharedWriter::answer(const std::vector<Request*>& requests,
                          const std::exception_ptr& failure) {
    for (Request* request : requests) {
        // The requester returns, ending the request, once it sees it done and the lock free.
        const os::MutexLocker lock(request->mutex);
        if (failure && !request->error)
            request->error = failure;
        request->done = true;
        request->answered.notify_one();
    }
}

} // namespace engine::detail
