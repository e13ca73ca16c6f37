#include "remote/sockets.h"

#include "os/error.h"
#include "os/posix_file.h"

#include <QFile>
#include <QHostAddress>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace remote::sockets {

namespace {

// errno is read with the call's arguments, where building the message could change it first:
// callers pass a message made beforehand.
[[noreturn]] void failed(const QString& what, int error = errno) {
    throw os::Error(QStringLiteral("%1: %2").arg(what, os::posix::errorText(error)));
}

sockaddr_un unixAddress(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // The length counts encoded bytes, not characters. An exact fit is refused too, which leaves
    // room for the terminating zero supplied by the zeroed struct.
    if (encoded.size() >= qsizetype(sizeof address.sun_path))
        throw os::Error(QStringLiteral("Socket path too long: %1").arg(path));
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    return address;
}

// Waits for a non-blocking connect to finish; the socket is blocking again afterwards.
void finishConnect(int fd, int timeoutMs, const QString& target) {
    // A socket becomes writable when the connect has ended, whether it succeeded or failed, so
    // SO_ERROR is read afterwards to tell which. A connect that succeeded at once passes through
    // here as well.
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        throw os::Error(QStringLiteral("Connecting to %1 timed out").arg(target));
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0)
        failed(QStringLiteral("Cannot connect to %1").arg(target), error);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

} // namespace

// Turns off Nagle's algorithm, so a small frame is not held back until earlier data is
// acknowledged. The result is ignored because the connection works without it.
void setNoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void setCorked(int fd, bool corked) {
    const int on = corked ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

socklen_t socketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& storage) {
    storage = {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        return sizeof *in6;
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof *in4;
}

os::posix::UniqueFd listenTcp(const QString& address, quint16 port, int backlog) {
    const QHostAddress host(address.isEmpty() ? QStringLiteral("0.0.0.0") : address);
    if (host.isNull())
        throw os::Error(QStringLiteral("Not an address to listen on: %1").arg(address));
    sockaddr_storage storage{};
    const socklen_t length = socketAddress(host, port, storage);
    const QString cannotListen =
        QStringLiteral("Cannot listen on %1 port %2").arg(host.toString()).arg(port);
    os::posix::UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        failed(QStringLiteral("Cannot create a socket"));
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0)
        failed(cannotListen);
    if (::listen(fd.get(), backlog) != 0)
        failed(cannotListen);
    return fd;
}

// Tells the port the system chose when a socket was bound to port 0. A result of 0 means that the
// address could not be read.
quint16 localPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// Tries the resolved addresses in order and returns the first connection. The timeout applies to
// each address: two silent ones at 5000 ms take about 10 seconds.
os::posix::UniqueFd connectTcp(const QString& host, quint16 port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int status =
        ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found);
    if (status != 0)
        throw os::Error(QStringLiteral("Cannot find %1: %2")
                            .arg(host, QString::fromLocal8Bit(gai_strerror(status))));
    // Owns the whole list, so the entries stay valid during the loop and are freed on return and
    // on exception.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    const QString target = QStringLiteral("%1 port %2").arg(host).arg(port);
    const QString cannotConnect = QStringLiteral("Cannot connect to %1").arg(target);
    for (addrinfo* entry = found;; entry = entry->ai_next) {
        os::posix::UniqueFd fd(
            ::socket(entry->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid())
            failed(QStringLiteral("Cannot create a socket"));
        try {
            // EINPROGRESS is the usual result of a non-blocking connect and leaves the waiting to
            // finishConnect.
            if (::connect(fd.get(), entry->ai_addr, entry->ai_addrlen) != 0 && errno != EINPROGRESS)
                failed(cannotConnect);
            finishConnect(fd.get(), timeoutMs, target);
        } catch (const os::Error&) {
            // Only the last address's error reaches the caller; earlier ones are dropped in favour
            // of the next attempt.
            if (!entry->ai_next)
                throw;
            continue;
        }
        setNoDelay(fd.get());
        return fd;
    }
}

os::posix::UniqueFd listenUnix(const QString& path, int backlog) {
    const sockaddr_un address = unixAddress(path);
    // A socket file outlives its process and would make bind fail. If a connect is answered, the
    // path is in use and stays; otherwise the file is removed below.
    if (connectUnix(path).valid())
        throw os::Error(QStringLiteral("Another process already listens on %1").arg(path));
    ::unlink(address.sun_path);
    os::posix::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        failed(QStringLiteral("Cannot create a socket"));
    // Created owner-only from the start: no moment where another user could connect.
    const mode_t previous = ::umask(0077);
    // The umask must be set before bind, which creates the file, and is restored before any error
    // is thrown. The errno of bind is saved first, as the lines in between may change it.
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::umask(previous);
    const QString cannotListen = QStringLiteral("Cannot listen on %1").arg(path);
    if (bound != 0)
        failed(cannotListen, error);
    if (::listen(fd.get(), backlog) != 0)
        failed(cannotListen);
    return fd;
}

// The socket type must match the one in listenUnix. SOCK_SEQPACKET keeps message boundaries, which
// a stream socket would not.
os::posix::UniqueFd connectUnix(const QString& path) {
    const sockaddr_un address = unixAddress(path);
    os::posix::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        failed(QStringLiteral("Cannot create a socket"));
    // A refused connect is an ordinary result, so callers must check valid(); a path that is too
    // long still throws.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

void lingerBeforeClose(int fd, int timeoutMs) {
    constexpr qsizetype kMostDropped = 256 * 1024;
    ::shutdown(fd, SHUT_WR);
    char dropped[4096];
    pollfd p{fd, POLLIN, 0};
    for (qsizetype total = 0; total < kMostDropped;) {
        if (::poll(&p, 1, timeoutMs) <= 0)
            return;
        const ssize_t got = ::recv(fd, dropped, sizeof dropped, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return;
        total += std::max<ssize_t>(got, 0);
    }
}

QHostAddress peer(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
        storage.ss_family == AF_UNIX)
        return {};
    return QHostAddress(reinterpret_cast<sockaddr*>(&storage));
}

QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

QString addressText(const QHostAddress& address) {
    return address.isNull() ? QStringLiteral("local") : plainAddress(address).toString();
}

QString peerAddress(int fd) {
    return addressText(peer(fd));
}

// True for a Unix socket peer running as this process's effective user or as root. The kernel
// supplies the user id, not the peer's messages, and a failed query counts as false.
bool peerIsTrusted(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

} // namespace remote::sockets
