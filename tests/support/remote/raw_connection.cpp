#include "raw_connection.h"

#include "os/error.h"
#include "remote/message.h"
#include "remote/protocol_error.h"
#include "remote/sockets.h"
#include "test_support.h"
#include "wire_bytes.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace remote_test {

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kAnswerTimeoutMs = 20000;

} // namespace

RawConnection::RawConnection(quint16 port)
    : fd_(remote::sockets::connectTcp(QStringLiteral("127.0.0.1"), port, kConnectTimeoutMs)) {
    makeChannel();
}

RawConnection::RawConnection(const QString& source, const QString& destination, quint16 port) {
    const QHostAddress from(source);
    const QHostAddress to(destination);
    os::posix::UniqueFd fd(
        ::socket(to.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET,
                 SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage local{};
    sockaddr_storage target{};
    const socklen_t localLength = remote::sockets::socketAddress(from, 0, local);
    const socklen_t targetLength = remote::sockets::socketAddress(to, port, target);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), localLength) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), targetLength) != 0)
        throw os::Error(
            QStringLiteral("Cannot connect from %1 to %2: %3")
                .arg(source, destination, QString::fromLocal8Bit(std::strerror(errno))));
    fd_ = std::move(fd);
    makeChannel();
}

void RawConnection::makeChannel() {
    remote::ProtocolLimits limits;
    limits.readTimeoutMs = kAnswerTimeoutMs;
    limits.idleTimeoutMs = kAnswerTimeoutMs;
    channel_ = std::make_unique<remote::FrameChannel>(fd_.get(), limits);
}

bool RawConnection::send(const QByteArray& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would end
    // the test program.
    const ssize_t sent =
        ::send(fd_.get(), bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    if (sent != ssize_t(bytes.size()))
        return test_support::fail(QStringLiteral("Sent %1 of %2 bytes: %3")
                                      .arg(sent)
                                      .arg(bytes.size())
                                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

// Closes the sending half only: the peer sees the end of the stream, and next() can still read its
// answer.
void RawConnection::endSending() {
    ::shutdown(fd_.get(), SHUT_WR);
}

Outcome RawConnection::next() {
    Outcome outcome;
    try {
        QByteArrayView payload;
        if (!channel_->readFrame(payload)) {
            outcome.closed = true;
            return outcome;
        }
        const remote::AnswerView answer = remote::decodeAnswer(payload, channel_->limits());
        outcome.error = answer.type == remote::MessageType::Error;
        outcome.result = answer.type == remote::MessageType::Result;
        outcome.failure = answer.failure;
        outcome.id = answer.id;
    } catch (const remote::ConnectionError& error) {
        // Reset by the peer counts as closed; a timeout does not.
        outcome.closed = !error.message().contains(QLatin1String("timed out"));
    }
    return outcome;
}

QString admissionOutcome(const QString& source, const QString& destination, quint16 port) {
    RawConnection connection(source, destination, port);
    if (!connection.send(openFrame(QStringLiteral("AddressTest.Nobody"))))
        return QStringLiteral("not sent");
    const Outcome outcome = connection.next();
    if (!outcome.error)
        return QStringLiteral("no error answer");
    if (outcome.failure.code == remote::ErrorCode::ClassNotRegistered && outcome.id == 1)
        return QStringLiteral("admitted");
    return QStringLiteral("%1 (id %2)").arg(outcome.failure.message).arg(outcome.id);
}

} // namespace remote_test
