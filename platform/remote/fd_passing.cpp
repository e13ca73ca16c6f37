/*
 * Moves an open client connection over a Unix socket: one side packs the descriptor and its first
 * message into a single packet, the other unpacks both and owns the descriptor it got. The sender
 * keeps its own descriptor throughout, since the kernel passes on a duplicate. After an offer the
 * sender reads the same socket for a reply byte, and the receiver has to call
 * acknowledgeHandOver() itself: receiveConnection() does not reply.
 */
#include "remote/fd_passing.h"

#include "os/error.h"
#include "os/posix_file.h"
#include "remote/protocol_error.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace remote {

void handOverConnection(int unixFd, int clientFd, QByteArrayView firstMessage) {
    iovec data{const_cast<char*>(firstMessage.data()), static_cast<size_t>(firstMessage.size())};
    // CMSG_FIRSTHDR hands back a pointer into this array as a cmsghdr, so the array needs that
    // type's alignment; CMSG_SPACE adds the padding that CMSG_LEN leaves out.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &clientFd, sizeof(int));
    ssize_t sent;
    do {
        // With MSG_NOSIGNAL a peer that has closed gives EPIPE, and so an os::Error, where SIGPIPE
        // could end the process.
        sent = ::sendmsg(unixFd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(firstMessage.size()))
        throw os::Error(
            QStringLiteral("Cannot hand over the connection: %1").arg(os::posix::errorText(errno)));
}

namespace {

// The acknowledgement's one byte; only its arrival counts.
constexpr char kTaken = 1;

HandOverResult awaitAcknowledgement(int unixFd, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd p{unixFd, POLLIN, 0};
        // The remaining time is taken anew on each round, so interruptions and false wake-ups do
        // not stretch the wait.
        const int ready = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return HandOverResult::Unsettled;
        char byte;
        const ssize_t got = ::recv(unixFd, &byte, 1, MSG_DONTWAIT);
        if (got > 0)
            return HandOverResult::Taken;
        // The end of the connection, or its reset when the listener closed with it unaccepted.
        if (got == 0 || (errno != EINTR && errno != EAGAIN))
            return HandOverResult::Declined;
    }
}

} // namespace

HandOverResult offerConnection(int unixFd, int clientFd, QByteArrayView firstMessage,
                               int timeoutMs) {
    try {
        handOverConnection(unixFd, clientFd, firstMessage);
    } catch (const os::Error&) {
        return HandOverResult::Declined; // a sequenced packet arrives whole or not at all
    }
    return awaitAcknowledgement(unixFd, timeoutMs);
}

void acknowledgeHandOver(int unixFd) {
    (void)!::send(unixFd, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

HandedOverConnection receiveConnection(int unixFd, int timeoutMs) {
    pollfd p{unixFd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        throw ConnectionError(QStringLiteral("No connection was handed over"));

    HandedOverConnection result;
    result.firstMessage.resize(kMaxHandOverMessage);
    iovec data{result.firstMessage.data(), static_cast<size_t>(kMaxHandOverMessage)};
    // Room for four descriptors where one is accepted: a packet with two is counted as two, and
    // one with too many sets MSG_CTRUNC, so both are refused below.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(unixFd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);

    // Take ownership of every descriptor that came, so that none leaks whatever happens next.
    std::vector<os::posix::UniqueFd> received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The header's own length is taken off first: two 4-byte descriptors give 8 bytes of data,
        // hence a count of 2.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            received.emplace_back(fd);
        }
    }
    // Checked only after the descriptors have owners, so that a refusal closes them. A packet
    // longer than kMaxHandOverMessage sets MSG_TRUNC, and a closed peer or an empty message gives
    // 0.
    if (got <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || received.size() != 1)
        throw ProtocolError(QStringLiteral("Malformed connection hand-over"));
    result.client = std::move(received.front());
    result.firstMessage.truncate(got);
    return result;
}

} // namespace remote
