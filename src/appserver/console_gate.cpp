/*
 * A latch that opens once: callers of wait sleep on the condition variable until the first open
 * stores the pointer under the lock and wakes them all, or until their deadline passes.
 */
#include "appserver/console_gate.h"

#include "os/error.h"

namespace appserver {

void ConsoleGate::open(ServerConsole& console) {
    const os::MutexLocker locker(lock_);
    if (console_)
        return;
    console_ = &console;
    opened_.notify_all();
}

ServerConsole& ConsoleGate::wait(std::chrono::milliseconds limit) {
    os::MutexLocker locker(lock_);
    // Fixed before the loop, so that a spurious wake-up does not start the full wait again.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!console_) {
        if (!locker.waitUntil(opened_, deadline))
            break;
    }
    if (!console_)
        throw os::Error(QStringLiteral("The server's console did not start within %1 seconds")
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    return *console_;
}

} // namespace appserver
