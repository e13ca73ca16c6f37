// How long a session may hold a write transaction without running a statement before the engine
// ends it, so that the other writers of its database go on: the installation setting
// IdleTransactionTimeout in seconds (default 60; 0: no limit). Any thread.
#pragma once

#include <chrono>

namespace engine {

// Read anew at every call, so that a changed setting applies without a restart.
std::chrono::milliseconds idleTransactionLimit();

} // namespace engine
