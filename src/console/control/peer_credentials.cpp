#include "console/control/peer_credentials.h"

#include "os/peer_user.h"

#include <unistd.h>

namespace control {

bool peerMayControl(int fd) {
    const std::optional<uid_t> peer = os::peerUser(fd);
    return peer && (*peer == geteuid() || *peer == 0);
}

} // namespace control
