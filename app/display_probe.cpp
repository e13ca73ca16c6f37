#include "display_probe.h"

#include "os/unique_fd.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kX11BasePort = 6000;
constexpr int kConnectTimeoutMs = 3000;

bool connectsTo(int fd, const sockaddr* address, socklen_t length) {
    if (::connect(fd, address, length) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    return ::poll(&waiting, 1, kConnectTimeoutMs) == 1 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// The X server's local socket, in the abstract namespace or as a file.
bool localX11Reachable(const QByteArray& number) {
    const QByteArray path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.constData(), path.size());
        const auto length =
            socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        const os::posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.valid() && connectsTo(fd.get(), reinterpret_cast<sockaddr*>(&address), length))
            return true;
    }
    return false;
}

bool remoteX11Reachable(const QByteArray& host, int number) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(kX11BasePort + number);
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return false;
    bool reached = false;
    for (const addrinfo* each = found; each && !reached; each = each->ai_next) {
        const os::posix::UniqueFd fd(
            ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        reached = fd.valid() && connectsTo(fd.get(), each->ai_addr, each->ai_addrlen);
    }
    ::freeaddrinfo(found);
    return reached;
}

// DISPLAY is [host]:number[.screen].
bool x11Reachable(const QByteArray& display) {
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    bool valid = false;
    const QByteArray number = display.mid(colon + 1).split('.').value(0);
    const int value = number.toInt(&valid);
    if (!valid || value < 0)
        return false;
    if (host.isEmpty() || host == "unix")
        return localX11Reachable(number);
    return remoteX11Reachable(host, value);
}

bool waylandReachable(const QString& display) {
    const QString path = QDir::isAbsolutePath(display)
                             ? display
                             : qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + display;
    return QFileInfo(path).exists();
}

} // namespace

QString unreachableDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const bool wantsWayland =
        platform.startsWith("wayland") || (platform.isEmpty() && !wayland.isEmpty());
    if (wantsWayland)
        return waylandReachable(wayland) ? QString() : u"WAYLAND_DISPLAY="_qs + wayland;
    const bool wantsX11 = platform.startsWith("xcb") || platform.isEmpty();
    if (!wantsX11 || display.isEmpty() || x11Reachable(display))
        return {};
    return u"DISPLAY="_qs + QString::fromLocal8Bit(display);
}
