// Admitting one client: read its open request, check that the class is registered for sockets,
// and hand the connection to the class's factory (factory_hand_over.h). Runs on a thread of its
// own per client.
#pragma once

#include "os/unique_fd.h"
#include "remote/protocol_limits.h"
#include "remote/socket_settings.h"

namespace sconn {

class ServerStarter;

// Serves the client's first message and hands its connection over, or answers it with an error
// and closes it; closes it unanswered when it is gone, too slow, or a factory left the hand-over
// unsettled. Keeps its own copy of the connection until then. tls: whether the client must, may
// or must not ask for TLS in its open request. Never throws.
void admitClient(os::posix::UniqueFd client, const QString& address,
                 const remote::ProtocolLimits& limits, remote::TlsMode tls, ServerStarter& starter);

} // namespace sconn
