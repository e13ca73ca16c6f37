// The class HalvexServer in the class registry: its registration values and its registration
// hook, which admits the socket and HTTP transports. Any thread.
#pragma once

#include "remote/class_registry.h"

namespace appserver {

// How HalvexServer is registered besides its type information (Halvex_Server_TLB::typeLibrary()):
// the running program is its local server, and UpdateRegistry its hook.
remote::ClassRegistration halvexServerRegistration();

// The class's registration hook. Registering: the remote data module's base step, then "Sockets"
// and "Web" set to "1". Unregistering: "Sockets" and "Web" removed first, then the base step's
// values.
void UpdateRegistry(bool registering, const QString& clsid, const QString& progId);

} // namespace appserver
