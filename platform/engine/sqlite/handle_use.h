// How a session's SQLite connection is shared between the session's own thread, which uses it,
// and the thread that ends the session when its engine's service stops or when it has left a write
// transaction idle past the installation's limit (live_sessions.h). Any thread.
#pragma once

#include "os/thread_annotations.h"

#include <QtGlobal>
#include <atomic>

namespace engine::sqlite {

struct HandleUse {
    // Held by every use of the connection and of its statements: whoever holds it may use the
    // connection, whichever thread it is on.
    os::Mutex mutex;
    // The service stopped, the program ends, or the session was ended for its idle write
    // transaction: no statement of the session may run any more.
    std::atomic<bool> ended{false};
    // The session was ended for its idle write transaction, not by a stop.
    std::atomic<bool> endedIdle{false};
    // Ended because the program ends, not its engine's service.
    std::atomic<bool> programEnds{false};
    // Raised by every statement and fetch the session begins: a count that stays the same while
    // the mutex is free says the session is idle.
    std::atomic<quint64> uses{0};
};

} // namespace engine::sqlite
