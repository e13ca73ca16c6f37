#include "os/service_notify.h"

#include "os/unique_fd.h"

#include <QtGlobal>
#include <cstring>
#include <ctime>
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
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    // A manager that does not read its socket must never hold up the main loop: the datagram is
    // dropped instead.
    return ::sendto(socket.get(), state.constData(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(&address), length) == state.size();
}

bool handServiceOver(pid_t pid) {
    return notifyServiceManager("MAINPID=" + QByteArray::number(pid));
}

namespace {

// A status line is one line: a line break would start a key of its own.
QByteArray statusLine(const QString& status) {
    QByteArray text = status.toUtf8();
    text.replace('\n', ' ');
    return "STATUS=" + text;
}

qint64 monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

bool notifyReady(const QString& status) {
    return notifyServiceManager("READY=1\n" + statusLine(status));
}

bool notifyStatus(const QString& status) {
    return notifyServiceManager(statusLine(status));
}

bool extendStartTimeout(std::chrono::microseconds time) {
    return notifyServiceManager("EXTEND_TIMEOUT_USEC=" + QByteArray::number(qint64(time.count())));
}

bool notifyReloading() {
    // Newer managers want the time of the reload's start with it; older ones ignore it.
    return notifyServiceManager("RELOADING=1\nMONOTONIC_USEC=" +
                                QByteArray::number(monotonicMicroseconds()));
}

bool notifyStopping() {
    return notifyServiceManager("STOPPING=1");
}

bool notifyWatchdog() {
    return notifyServiceManager("WATCHDOG=1");
}

std::optional<std::chrono::microseconds> watchdogTime() {
    bool valid = false;
    const qlonglong time = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&valid);
    if (!valid || time <= 0)
        return std::nullopt;
    return std::chrono::microseconds(time);
}

} // namespace os
