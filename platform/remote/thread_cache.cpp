/*
 * Runs work items on detached threads that wait for another item before they end. run() queues an
 * item when a waiting thread is free for it and otherwise starts a thread, which enters serve()
 * and loops there: work, wait, take the next item or end. The cache and its threads share one
 * State through shared_ptr, so a thread may outlive the cache; its mutex guards the queue, the
 * idle count and the stop flag.
 */
#include "remote/thread_cache.h"

#include "os/error.h"
#include "os/posix_file.h"
#include "os/thread_annotations.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <pthread.h>

namespace remote {

struct ThreadCache::State {
    std::size_t stackSize;
    std::chrono::milliseconds idleTime;
    int keptIdle;
    std::chrono::milliseconds shortIdle;
    os::Mutex mutex;
    std::condition_variable wake;
    // items given to idle threads, not yet taken
    std::deque<std::function<void()>> handedOut GUARDED_BY(mutex);
    // run() lowers this when it queues an item, before the thread wakes. With one idle thread, two
    // quick calls thus queue the first item and start a thread for the second.
    int idle GUARDED_BY(mutex) = 0; // idle threads not yet given an item
    bool stopping GUARDED_BY(mutex) = false;
};

namespace {

using State = ThreadCache::State;

void runGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        // The item has its own error handling; nothing may end the thread's loop from here.
    }
}

// A thread's life: its first item, then every item handed to it while it waited.
void serve(const std::shared_ptr<State>& state, std::function<void()> work) {
    for (;;) {
        runGuarded(work);
        // Destroys the item and whatever it captured now, outside the mutex, instead of holding
        // them through the wait.
        work = nullptr;
        os::MutexLocker lock(state->mutex);
        // Read before this thread is counted: with keptIdle 64, a thread that finds 63 idle waits
        // idleTime, one that finds 64 waits shortIdle.
        const auto wait = state->idle < state->keptIdle ? state->idleTime : state->shortIdle;
        ++state->idle;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (state->handedOut.empty() && !state->stopping) {
            if (!lock.waitUntil(state->wake, deadline))
                break;
        }
        // The queue decides, not the timeout or the stop flag, so an item queued just before
        // either is still run. Its taker must not lower idle, as run() already did.
        if (state->handedOut.empty()) {
            --state->idle;
            return;
        }
        work = std::move(state->handedOut.front());
        state->handedOut.pop_front();
    }
}

struct Start {
    std::shared_ptr<State> state;
    std::function<void()> work;
};

void* threadMain(void* argument) {
    std::unique_ptr<Start> start(static_cast<Start*>(argument));
    serve(start->state, std::move(start->work));
    return nullptr;
}

class ThreadAttributes {
public:
    ThreadAttributes() { pthread_attr_init(&attributes_); }
    ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t* get() { return &attributes_; }

private:
    pthread_attr_t attributes_;
};

} // namespace

ThreadCache::ThreadCache(std::size_t stackSize, std::chrono::milliseconds idleTime, int keptIdle,
                         std::chrono::milliseconds shortIdle)
    : state_(std::make_shared<State>()) {
    // pthread_attr_setstacksize refuses sizes below PTHREAD_STACK_MIN.
    state_->stackSize = std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN);
    state_->idleTime = idleTime;
    state_->keptIdle = keptIdle;
    state_->shortIdle = shortIdle;
}

ThreadCache::~ThreadCache() {
    const os::MutexLocker lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
}

void ThreadCache::run(std::function<void()> work) {
    {
        const os::MutexLocker lock(state_->mutex);
        if (state_->idle > 0) {
            --state_->idle;
            state_->handedOut.push_back(std::move(work));
            state_->wake.notify_one();
            return;
        }
    }
    ThreadAttributes attributes;
    pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(attributes.get(), state_->stackSize);
    auto start = std::make_unique<Start>(Start{state_, std::move(work)});
    pthread_t thread;
    // Start stays owned here until the thread exists: a failure frees it with the throw, after a
    // success threadMain owns and deletes it.
    const int error = pthread_create(&thread, attributes.get(), &threadMain, start.get());
    if (error != 0)
        throw os::Error(
            QStringLiteral("Cannot start a thread: %1").arg(os::posix::errorText(error)));
    (void)start.release();
}

} // namespace remote
