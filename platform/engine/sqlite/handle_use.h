// How a session's SQLite connection is shared between the session's own thread, which uses it,
// and the thread that ends the session when its engine's service stops. Any thread.
#pragma once

#include "os/thread_annotations.h"

#include <atomic>

namespace engine::sqlite {

struct HandleUse {
    // Held by every use of the connection and of its statements: whoever holds it may use the
    // connection, whichever thread it is on.
    os::Mutex mutex;
    // The service stopped, or the program ends: no statement of the session may run any more.
    std::atomic<bool> ended{false};
    // Ended because the program ends, not its engine's service.
    std::atomic<bool> programEnds{false};
};

} // namespace engine::sqlite
