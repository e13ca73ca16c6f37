// The platform's start-up warnings that tell a user nothing, kept out of standard error: a console
// or a service's journal gets only what matters. Main thread, before the application object
// exists.
#pragma once

namespace os {

// Drops Qt's warnings of a missing XDG_RUNTIME_DIR (a service or a program started by one has
// none) and of the tray's signal on a platform without a tray; every other message passes to the
// handler that was in place.
void quietPlatformStartupNoise();

} // namespace os
