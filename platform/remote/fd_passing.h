// Handing a client's connection from the socket server to the class factory over a Unix-domain
// sequenced-packet socket: the file descriptor itself (SCM_RIGHTS) with the first message that
// was already read from it. Any thread.
#pragma once

#include "remote/unique_fd.h"

#include <QByteArray>
#include <QByteArrayView>

namespace remote {

// The largest first message that is handed over (the class request).
constexpr qsizetype kMaxHandOverMessage = 64 * 1024;

// Sends clientFd and the first message's payload through the connected unixFd. Throws os::Error.
void handOverConnection(int unixFd, int clientFd, QByteArrayView firstMessage);

struct HandedOverConnection {
    UniqueFd client;
    QByteArray firstMessage;
};

// Receives one handed-over connection from unixFd within timeoutMs. Throws ProtocolError when
// none arrives in time or the packet is not exactly one descriptor with a message.
HandedOverConnection receiveConnection(int unixFd, int timeoutMs);

} // namespace remote
