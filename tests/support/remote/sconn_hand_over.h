// What sconn does with a client, for tests that run a class factory without sconn: accept the
// client's TCP connection, read its first message and hand connection and message to the factory.
#pragma once

#include "os/unique_fd.h"
#include "remote/fd_passing.h"
#include "remote/frame_channel.h"
#include "remote/sockets.h"

#include <QString>
#include <sys/socket.h>

// Hands the next client of listener to the factory listening on factorySocket; false when the
// client sent no first message.
inline bool handOverLikeSconn(int listener, const QString& factorySocket) {
    const os::posix::UniqueFd accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    remote::FrameChannel channel(accepted.get(), {}, false);
    QByteArrayView first;
    if (!accepted.valid() || !channel.readFrame(first))
        return false;
    const os::posix::UniqueFd factory = remote::sockets::connectUnix(factorySocket);
    remote::handOverConnection(factory.get(), accepted.get(), first);
    return true;
}
