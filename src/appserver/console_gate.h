// Hands the console to the data module's creation handlers once it is ready: a client that arrives
// while the console is still being prepared waits on its own thread, a bounded time, and none of
// its console changes is lost. Any thread.
#pragma once

#include "appserver/server_console.h"
#include "os/thread_annotations.h"

#include <chrono>
#include <condition_variable>

namespace appserver {

class ConsoleGate {
public:
    // How long a creation waits for the console before it fails.
    static constexpr std::chrono::seconds kWaitLimit{10};

    // Main thread: the console that every instance reports to from now on. Later calls change
    // nothing.
    void open(ServerConsole& console);
    // Waits until the gate is open, at most `limit`. Throws os::Error when the console is not
    // ready by then.
    ServerConsole& wait(std::chrono::milliseconds limit = kWaitLimit);

private:
    os::Mutex lock_;
    std::condition_variable opened_;
    ServerConsole* console_ GUARDED_BY(lock_) = nullptr;
};

} // namespace appserver
