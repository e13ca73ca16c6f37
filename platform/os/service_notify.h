// The notification socket of a service manager that supervises this process (systemd passes its
// path in NOTIFY_SOCKET): the process tells it of changes in datagrams of "KEY=VALUE" lines.
#pragma once

#include <QByteArray>
#include <sys/types.h>

namespace os {

// Sends state to the service manager. False when no service manager listens or the datagram
// could not be sent; nothing else changes then.
bool notifyServiceManager(const QByteArray& state);

// Names pid the service's main process, so that the service lives on when this process ends.
bool handServiceOver(pid_t pid);

} // namespace os
