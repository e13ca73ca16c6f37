// How the server program was started, from its command-line switches. Any thread.
#pragma once

#include <QStringList>

namespace remote {

enum class StartMode {
    Normal,          // register silently, offer the class factory, run until asked to end
    Automation,      // started for a client: as Normal, and end when the last instance is released
    RegisterServer,  // register and end
    UnregisterServer // unregister and end
};

// The switches are "REGSERVER", "UNREGSERVER", "EMBEDDING" and "AUTOMATION" after "-" or "/", in
// any case; arguments[0] (the program) is not looked at. EMBEDDING or AUTOMATION decides first,
// then REGSERVER, then UNREGSERVER.
StartMode startModeOf(const QStringList& arguments);

} // namespace remote
