// Handing a client's connection from the socket server to the class factory over a Unix-domain
// sequenced-packet socket: the file descriptor itself (SCM_RIGHTS) with the first message that
// was already read from it, answered by the factory with a one-byte acknowledgement when it takes
// the connection on. Any thread.
#pragma once

#include "os/unique_fd.h"

#include <QByteArray>
#include <QByteArrayView>

namespace remote {

// The largest first message that is handed over (the class request).
constexpr qsizetype kMaxHandOverMessage = 64 * 1024;

// Sends clientFd and the first message's payload through the connected unixFd. Throws os::Error.
void handOverConnection(int unixFd, int clientFd, QByteArrayView firstMessage);

struct HandedOverConnection {
    os::posix::UniqueFd client;
    QByteArray firstMessage;
};

// What became of a connection offered to a class factory.
enum class HandOverResult {
    // The factory serves the client or has answered it: the sender closes its own copy.
    Taken,
    // The factory closed without taking it (it is ending, or has no thread for it): the client is
    // still the sender's, to hand to another factory or to answer.
    Declined,
    // No word in time: the factory may still take it, so nobody else may answer the client.
    Unsettled,
};

// Hands clientFd over through the connected unixFd, as handOverConnection, and waits up to
// timeoutMs for the factory's acknowledgement. A packet that cannot be sent never reached the
// factory: Declined.
HandOverResult offerConnection(int unixFd, int clientFd, QByteArrayView firstMessage,
                               int timeoutMs);

// The factory's side: tells the sender on unixFd that the connection was taken on. A sender that
// is gone meanwhile is ignored.
void acknowledgeHandOver(int unixFd);

// Receives one handed-over connection from unixFd within timeoutMs. Throws ProtocolError when
// none arrives in time or the packet is not exactly one descriptor with a message.
HandedOverConnection receiveConnection(int unixFd, int timeoutMs);

} // namespace remote
