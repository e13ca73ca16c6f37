// Who is at the other end of a connected Unix socket. Any thread.
#pragma once

#include <sys/types.h>

namespace control {

// Whether the peer of the connected Unix socket fd runs as this process's user or as root.
// False when the kernel cannot tell.
bool peerMayControl(int fd);

} // namespace control
