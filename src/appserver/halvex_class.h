// The class HalvexServer in the class registry: its registration values and its registration
// hook, which admits the socket and HTTP transports. Any thread.
#pragma once

#include "remote/class_registry.h"

namespace appserver {

// What -regserver writes for HalvexServer (the local server is the running program).
remote::ClassRegistration halvexServerRegistration();

// The class's registration hook. Registering: the remote data module's base step, then "Sockets"
// and "Web" set to "1". Unregistering: "Sockets" and "Web" removed first, then the base step's
// values.
void UpdateRegistry(bool registering, const QString& clsid, const QString& progId);

} // namespace appserver
