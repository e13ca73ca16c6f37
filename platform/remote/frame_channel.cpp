#include "remote/frame_channel.h"

#include "os/posix_file.h"
#include "remote/protocol_error.h"
#include "remote/sockets.h"
#include "remote/tls.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

namespace remote {

namespace {

constexpr qsizetype kChunk = 64 * 1024;
constexpr qsizetype kIdleBuffer = 64 * 1024;
constexpr qsizetype kTlsRecord = 16 * 1024;

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A timeout of zero or less means no limit, passed on as -1, which waitFor() turns into an endless
// poll.
qint64 deadlineAfter(int timeoutMs) {
    return timeoutMs > 0 ? nowMs() + timeoutMs : -1;
}

[[noreturn]] void socketFailed(const char* what) {
    throw ConnectionError(QStringLiteral("Connection %1 failed: %2")
                              .arg(QLatin1String(what), os::posix::errorText(errno)));
}

} // namespace

FrameChannel::FrameChannel(int fd, const ProtocolLimits& limits, bool readAhead)
    : fd_(fd)
    , limits_(limits)
    , readAhead_(readAhead) {}

FrameChannel::~FrameChannel() = default;

bool FrameChannel::handshake(TlsStream& tls, bool untilAnswer) {
    const qint64 deadline = deadlineAfter(limits_.readTimeoutMs);
    while (!tls.handshake()) {
        if (tls.clearAnswer() || (untilAnswer && tls.awaitsAnswer()))
            return false;
        waitFor(tls.wantedEvents(), deadline);
    }
    return true;
}

bool FrameChannel::startTls(std::unique_ptr<TlsStream> tls, bool clearAnswerPossible) {
    if (clearAnswerPossible)
        tls->stopAtClearAnswer();
    if (!handshake(*tls, false))
        return false;
    tls_ = std::move(tls);
    tlsComplete_ = true;
    return true;
}

void FrameChannel::beginTls(std::unique_ptr<TlsStream> tls) {
    tls_ = std::move(tls);
    tlsComplete_ = handshake(*tls_, true);
}

void FrameChannel::finishTls() {
    if (tlsComplete_)
        return;
    // The handshake's last message (the session ticket) waits for the first answer, so that the
    // two leave in one segment; a wait for the peer sends it first.
    sockets::setCorked(fd_, true);
    corked_ = true;
    tlsComplete_ = handshake(*tls_, false);
}

void FrameChannel::uncork() {
    if (!corked_)
        return;
    sockets::setCorked(fd_, false);
    corked_ = false;
}

short FrameChannel::readEvents() const {
    return tls_ ? tls_->wantedEvents() : short(POLLIN);
}

void FrameChannel::waitFor(short events, qint64 deadline) {
    uncork();
    for (;;) {
        int timeout = -1;
        if (deadline >= 0) {
            const qint64 left = deadline - nowMs();
            if (left <= 0)
                throw ConnectionError(QStringLiteral("Connection timed out"));
            timeout = static_cast<int>(left);
        }
        pollfd p{fd_, events, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            socketFailed("wait");
    }
}

qsizetype FrameChannel::receive(qsizetype need, int flags) {
    // Memory follows the bytes that really arrive, never the length the peer announced.
    const qsizetype have = in_.size() - start_;
    const qsizetype wanted = readAhead_ ? std::max(kChunk, need - have) : need - have;
    const qsizetype room = std::min(wanted, std::max(kChunk, have));
    const qsizetype before = in_.size();
    char* at = in_.grow(room);
    const ssize_t got =
        tls_ ? tls_->read(at, room) : ::recv(fd_, at, static_cast<size_t>(room), flags);
    in_.resize(before + std::max<ssize_t>(got, 0));
    return got;
}

bool FrameChannel::awaitFrame() {
    // Waiting between frames: a blocking read when there is no idle deadline (one system call
    // per request instead of two), else a wait bounded by it. TLS reads without waiting when it
    // holds bytes that the socket no longer shows.
    const bool block = limits_.idleTimeoutMs <= 0 && !tls_;
    if (!block && !(tls_ && tls_->holdsBytes()))
        waitFor(POLLIN, deadlineAfter(limits_.idleTimeoutMs));
    for (;;) {
        const qsizetype got = receive(kFrameHeaderSize, block ? 0 : MSG_DONTWAIT);
        if (got > 0)
            return true;
        if (got == 0)
            return false;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            waitFor(readEvents(), deadlineAfter(limits_.idleTimeoutMs));
        else if (errno != EINTR)
            socketFailed("read");
    }
}

void FrameChannel::fill(qsizetype need, qint64 deadline) {
    while (in_.size() - start_ < need) {
        const qsizetype got = receive(need, MSG_DONTWAIT);
        if (got > 0)
            continue;
        if (got == 0)
            throw ConnectionError(QStringLiteral("Connection closed in the middle of a frame"));
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            waitFor(readEvents(), deadline);
        else if (errno != EINTR)
            socketFailed("read");
    }
}

bool FrameChannel::readFrame(QByteArrayView& payload) {
    // Drop the frame handed out last time; keep what followed it.
    if (start_ > 0) {
        const qsizetype rest = in_.size() - start_;
        std::memmove(in_.data(), in_.data() + start_, static_cast<size_t>(rest));
        in_.resize(rest);
        start_ = 0;
    }
    // Read-ahead may already have brought bytes of the next frame; waiting then could block on a
    // peer that has nothing more to send.
    if (in_.size() == 0 && !awaitFrame())
        return false;
    // The frame has begun: it must be complete within the read deadline.
    const qint64 deadline = deadlineAfter(limits_.readTimeoutMs);
    fill(kFrameHeaderSize, deadline);
    const quint32 length = frameLength(in_.data());
    // Refused before fill() asks for the payload, so an oversized length costs no further reading.
    if (length > static_cast<quint64>(limits_.maxFrameSize))
        throw ProtocolError(QStringLiteral("Frame of %1 bytes exceeds the limit of %2 bytes")
                                .arg(length)
                                .arg(limits_.maxFrameSize));
    fill(kFrameHeaderSize + qsizetype(length), deadline);
    payload = QByteArrayView(in_.data() + kFrameHeaderSize, qsizetype(length));
    start_ = kFrameHeaderSize + qsizetype(length);
    return true;
}

void FrameChannel::writeTlsBytes(QByteArrayView bytes, qint64 deadline) {
    while (!bytes.isEmpty()) {
        const qsizetype sent = tls_->write(bytes.data(), bytes.size());
        if (sent > 0)
            bytes = bytes.sliced(sent);
        else if (sent == 0)
            throw ConnectionError(QStringLiteral("Connection closed by the peer"));
        else
            waitFor(tls_->wantedEvents(), deadline);
    }
}

void FrameChannel::writeTls(std::initializer_list<QByteArrayView> pieces, qint64 deadline) {
    qsizetype total = 0;
    for (QByteArrayView piece : pieces)
        total += piece.size();
    if (pieces.size() == 1 || total > kTlsRecord) {
        for (QByteArrayView piece : pieces)
            writeTlsBytes(piece, deadline);
        return;
    }
    // A small frame travels in one record: one encryption, one segment.
    tlsJoined_.clear();
    for (QByteArrayView piece : pieces)
        tlsJoined_.append(piece);
    writeTlsBytes(tlsJoined_, deadline);
}

void FrameChannel::write(std::initializer_list<QByteArrayView> pieces) {
    if (tls_) {
        writeTls(pieces, deadlineAfter(limits_.writeTimeoutMs));
        uncork();
        return;
    }
    std::vector<iovec> parts;
    parts.reserve(pieces.size());
    for (QByteArrayView piece : pieces) {
        if (!piece.isEmpty())
            parts.push_back(
                iovec{const_cast<char*>(piece.data()), static_cast<size_t>(piece.size())});
    }
    const qint64 deadline = deadlineAfter(limits_.writeTimeoutMs);
    size_t first = 0;
    while (first < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = parts.size() - first;
        ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                waitFor(POLLOUT, deadline);
            else if (errno != EINTR)
                socketFailed("write");
            continue;
        }
        while (first < parts.size() && static_cast<size_t>(sent) >= parts[first].iov_len) {
            sent -= static_cast<ssize_t>(parts[first].iov_len);
            ++first;
        }
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
            parts[first].iov_len -= static_cast<size_t>(sent);
        }
    }
}

void FrameChannel::writeFinal(QByteArrayView frame, bool afterTlsRequest) {
    write(frame);
    if (afterTlsRequest)
        sockets::lingerBeforeClose(fd_, limits_.readTimeoutMs);
}

void FrameChannel::shrink() {
    // Bytes behind the handed-out frame belong to the next one, so the buffer is emptied only when
    // there are none. Emptying ends the life of the last payload view.
    if (start_ == in_.size()) {
        in_.clear();
        start_ = 0;
    }
    in_.shrinkTo(kIdleBuffer);
}

} // namespace remote
