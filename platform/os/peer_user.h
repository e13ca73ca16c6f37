// Who is at the other end of a connected Unix socket. Any thread.
#pragma once

#include <optional>
#include <sys/types.h>

namespace os {

// The user id of the process at the other end of the connected Unix socket fd, as the kernel
// recorded it when the connection was made (SO_PEERCRED); nothing when the kernel cannot tell.
std::optional<uid_t> peerUser(int fd);

} // namespace os
