/*
 * Takes the peer's user id from the kernel through SO_PEERCRED, not from anything the peer sends.
 */
#include "console/control/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace control {

bool peerMayControl(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == geteuid() || peer.uid == 0;
}

} // namespace control
