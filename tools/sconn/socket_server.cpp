/*
 * Takes TCP clients off one listening socket and hands each admitted one to a thread of its own.
 * Control runs from listen() to run(), which polls the listener beside the end descriptor and
 * calls accept() for a waiting client. listen() has to come first, since run() takes the
 * listener's descriptor once, at its start. The thread's closure owns the client's socket and its
 * ticket but borrows the settings and the starter from this object.
 */
#include "socket_server.h"

#include "admission.h"
#include "log.h"
#include "os/error.h"
#include "remote/error_codes.h"
#include "remote/frame_channel.h"
#include "remote/message.h"
#include "remote/sockets.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace sconn {

namespace {

constexpr int kBacklog = 512;
constexpr std::size_t kAdmissionStack = 256 * 1024;

} // namespace

SocketServer::SocketServer(const remote::SocketSettings& settings)
    : settings_(settings)
    , admitting_(settings.maxConnections, settings.maxPerAddress)
    , starter_(settings.serverStartTimeoutMs)
    , threads_(kAdmissionStack, std::chrono::seconds(60)) {}

void SocketServer::listen() {
    listener_ = remote::sockets::listenTcp(settings_.bindAddress, settings_.port, kBacklog);
    logLine(QStringLiteral("listening on %1 port %2")
                .arg(settings_.bindAddress)
                .arg(remote::sockets::localPort(listener_.get())));
}

void SocketServer::run(int endFd) {
    pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {endFd, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            // A signal handler that ran during the wait makes poll fail with EINTR; that is no
            // error, so the wait starts again.
            if (errno == EINTR)
                continue;
            throw os::Error(QStringLiteral("Waiting for clients failed"));
        }
        // Checked before the listener, so once the end is signalled no further client is taken,
        // even if one is waiting. An error or hang-up on endFd sets revents too and also ends the
        // loop.
        if (watched[1].revents) {
            logLine(QStringLiteral("ending"));
            return;
        }
        // The wait has no time limit and endFd is quiet, so here it is the listener that woke
        // poll.
        accept();
    }
}

void SocketServer::accept() {
    // Close-on-exec is set in the accepting call itself, so a program started by another thread at
    // this moment cannot inherit the client's socket.
    os::posix::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) {
        // The client stays in the queue and keeps the listener readable, so without the pause
        // run() would spin.
        if (errno == EMFILE || errno == ENFILE) // out of descriptors: let connections end
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    remote::sockets::setNoDelay(client.get());
    const QString address = remote::sockets::peerAddress(client.get());
    auto ticket = admitting_.admit(address);
    if (!ticket) {
        logLine(QStringLiteral("refused %1: too many connections").arg(address));
        // Refused before its first message is read: the answer cannot carry the request's id.
        remote::sendErrorNow(client.get(), 0,
                             {QStringLiteral("Too many connections"), remote::ErrorCode::Fail, {}});
        return;
    }
    // Shared pointers keep the closure copyable without copying the descriptor or the ticket. The
    // ticket is never used inside; capturing it keeps it alive as long as the closure.
    auto work = [client = std::make_shared<os::posix::UniqueFd>(std::move(client)),
                 ticket = std::make_shared<remote::ConnectionLimiter::Ticket>(std::move(*ticket)),
                 address, this] {
        admitClient(std::move(*client), address, settings_.protocolLimits(), starter_);
    };
    try {
        threads_.run(std::move(work));
    } catch (const os::Error& error) {
        logLine(QStringLiteral("dropped %1: %2").arg(address, error.message()));
    }
}

} // namespace sconn
