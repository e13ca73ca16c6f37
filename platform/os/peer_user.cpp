#include "os/peer_user.h"

#include <sys/socket.h>

namespace os {

std::optional<uid_t> peerUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return std::nullopt;
    return peer.uid;
}

} // namespace os
