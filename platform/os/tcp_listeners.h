// Whether a TCP port is open for connections on this machine, as the kernel lists its sockets in
// /proc/net. Any thread.
#pragma once

#include <QtGlobal>

namespace os {

// True when a socket of any process listens on port, on any local address (IPv4 or IPv6).
bool isTcpPortListening(quint16 port);

} // namespace os
