// The socket steps of the transport: TCP and Unix-domain listeners and connections, options and
// peer checks. Failures throw os::Error with the system's reason. Any thread.
#pragma once

#include "os/unique_fd.h"

#include <QHostAddress>
#include <QString>
#include <sys/socket.h>

namespace remote::sockets {

// Sends small frames at once (TCP_NODELAY); does nothing on sockets other than TCP.
void setNoDelay(int fd);
// Corked (TCP_CORK), what is written waits in the socket until it is uncorked, so that several
// writes leave in one segment; does nothing on sockets other than TCP.
void setCorked(int fd, bool corked);

// The socket address of address and port; its length.
socklen_t socketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& storage);

// A TCP listener on address ("" or "0.0.0.0": every IPv4 address; "::": every address) and port
// (0: any free port).
os::posix::UniqueFd listenTcp(const QString& address, quint16 port, int backlog);
quint16 localPort(int fd);
// Connects to host (a name or an address) within timeoutMs; TCP_NODELAY is on.
os::posix::UniqueFd connectTcp(const QString& host, quint16 port, int timeoutMs);

// A Unix-domain sequenced-packet listener at path, readable and writable by its owner only. A
// stale socket file there is replaced; one that another process still serves is an error.
os::posix::UniqueFd listenUnix(const QString& path, int backlog);
// Connects to the Unix-domain listener at path; an invalid descriptor when nobody listens there.
os::posix::UniqueFd connectUnix(const QString& path);

// Ends sending, then reads and drops what the peer still sends until it closes, for at most
// timeoutMs: a refusal answered to a peer that sent more than was read reaches it, instead of
// being lost to the reset that closing with unread bytes causes.
void lingerBeforeClose(int fd, int timeoutMs);

// The peer's address; null for a Unix-domain peer.
QHostAddress peer(int fd);
// The address an IPv4 client on a dual-stack socket (::ffff:192.0.2.7) counts as: its IPv4
// address; any other address as it is.
QHostAddress plainAddress(const QHostAddress& address);
// An address as the log and the limits name it ("192.0.2.7", "::1"): its plainAddress; "local"
// for a null one.
QString addressText(const QHostAddress& address);
// The peer's address as text (above).
QString peerAddress(int fd);
// The peer on a Unix-domain socket runs as this process's user or as root.
bool peerIsTrusted(int fd);

} // namespace remote::sockets
