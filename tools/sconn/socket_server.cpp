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
    , allowed_(remote::AddressList::parse(settings.allow))
    , tls_(settings.tlsMode())
    , admitting_(settings.maxConnections, settings.maxPerAddress)
    , starter_(settings.serverStartTimeoutMs)
    , threads_(kAdmissionStack, std::chrono::seconds(60)) {
    // The servers do the handshakes; a certificate that cannot be used is told at the start.
    settings.tlsContext();
}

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
    os::posix::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) {
        if (errno == EMFILE || errno == ENFILE) // out of descriptors: let connections end
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    const QHostAddress peer = remote::sockets::peer(client.get());
    if (!addressAdmitted(client.get(), peer))
        return;
    remote::sockets::setNoDelay(client.get());
    const QString address = remote::sockets::addressText(peer);
    auto ticket = admitting_.admit(address);
    if (!ticket) {
        logLine(QStringLiteral("refused %1: too many connections").arg(address));
        // Refused before its first message is read: the answer cannot carry the request's id.
        remote::sendErrorNow(client.get(), 0,
                             {QStringLiteral("Too many connections"), remote::ErrorCode::Fail, {}});
        return;
    }
    auto work = [client = std::make_shared<os::posix::UniqueFd>(std::move(client)),
                 ticket = std::make_shared<remote::ConnectionLimiter::Ticket>(std::move(*ticket)),
                 address, this] {
        admitClient(std::move(*client), address, settings_.protocolLimits(), tls_, starter_);
    };
    try {
        threads_.run(std::move(work));
    } catch (const os::Error& error) {
        logLine(QStringLiteral("dropped %1: %2").arg(address, error.message()));
    }
}

bool SocketServer::addressAdmitted(int client, const QHostAddress& address) {
    if (allowed_.admits(address))
        return true;
    const QString text = remote::sockets::addressText(address);
    const QString line = refusals_.lineFor(text);
    if (!line.isEmpty())
        logLine(line);
    // Nothing is read from a client that is not admitted; it learns why and is closed.
    remote::sendErrorNow(
        client, 0,
        {QStringLiteral("Address not admitted: %1").arg(text), remote::ErrorCode::Fail, {}});
    return false;
}

} // namespace sconn
