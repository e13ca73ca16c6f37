// Hands the console to the data module's creation handlers once it is ready: a client that arrives
// while the console is still being prepared waits on its own thread, a bounded time, and none of
// its console changes is lost. Any thread.
#pragma once

#include "appserver/server_console.h"

#include <QMutex>
#include <QWaitCondition>
#include <chrono>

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
    QMutex lock_;
    QWaitCondition opened_;
    ServerConsole* console_ = nullptr;
};

} // namespace appserver
