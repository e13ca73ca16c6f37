// Threads for long-lived work items such as one client connection each: every item gets a thread
// of its own, and a thread whose item ended waits a while for the next one instead of ending, so
// that a busy server does not pay for creating and ending a thread per connection. Only a few
// threads wait that long: beyond them, a thread ends after a short wait, so that a crowd of ended
// connections does not keep its threads, and the memory they hold, for long. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace remote {

class ThreadCache {
public:
    // Up to keptIdle threads wait idleTime for a next item; the others wait shortIdle.
    ThreadCache(std::size_t stackSize, std::chrono::milliseconds idleTime, int keptIdle = 64,
                std::chrono::milliseconds shortIdle = std::chrono::milliseconds(500));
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
