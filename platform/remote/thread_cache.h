// Threads for long-lived work items such as one client connection each: every item gets a thread
// of its own, and a thread whose item ended waits a while for the next one instead of ending, so
// that a busy server does not pay for creating and ending a thread per connection. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace remote {

class ThreadCache {
public:
    ThreadCache(std::size_t stackSize, std::chrono::milliseconds idleTime);
    // Idle threads end; threads still working finish their item and end then.
    ~ThreadCache();
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;

    // Runs work on an idle thread, or on a new one (detached, nobody joins it). An exception
    // escaping work ends only that item. Throws os::Error when no thread can be started.
    void run(std::function<void()> work);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace remote
