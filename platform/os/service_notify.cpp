/*
 * Sends one datagram to the Unix socket that NOTIFY_SOCKET names, reading the variable anew on
 * each call. handServiceOver() only builds a MAINPID line and sends it the same way.
 */
#include "os/service_notify.h"

#include "os/unique_fd.h"

#include <QtGlobal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace os {

bool notifyServiceManager(const QByteArray& state) {
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    // A leading '@' names a socket in the abstract namespace, where the name begins with a NUL.
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path) ||
        (path[0] != '/' && path[0] != '@'))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const posix::UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return false;
    // Counts just the bytes of the name. In an abstract name every byte matters, so passing the
    // whole structure would address a different socket: "@abc" adds 4 to the offset.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    return ::sendto(socket.get(), state.constData(), state.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), length) == state.size();
}

bool handServiceOver(pid_t pid) {
    return notifyServiceManager("MAINPID=" + QByteArray::number(pid));
}

} // namespace os
