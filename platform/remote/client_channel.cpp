#include "remote/client_channel.h"

#include "remote/protocol_error.h"
#include "remote/sockets.h"

namespace remote {

ClientChannel::ClientChannel(const ProtocolLimits& limits)
    : limits_(limits)
    , encoder_(limits.maxFrameSize) {}

ClientChannel::~ClientChannel() = default;

void ClientChannel::connectTo(const QString& host, quint16 port, int timeoutMs) {
    close();
    fd_ = sockets::connectTcp(host, port, timeoutMs);
    host_ = host;
    channel_ = std::make_unique<FrameChannel>(fd_.get(), limits_);
}

void ClientChannel::close() {
    // The frame channel works on the raw descriptor, so it goes before the descriptor is closed.
    channel_.reset();
    fd_.reset();
}

FrameChannel& ClientChannel::channel() {
    if (!channel_)
        throw ConnectionError(QStringLiteral("Not connected"));
    return *channel_;
}

// An answer left over from an earlier request, say id 5 while 6 is awaited, is a protocol
// violation and is not skipped.
AnswerView ClientChannel::nextAnswer(quint64 id) {
    QByteArrayView payload;
    if (!channel().readFrame(payload))
        throw ConnectionError(QStringLiteral("The server closed the connection"));
    AnswerView answer = decodeAnswer(payload, limits_);
    // An error about the connection as a whole (id 0) ends any call.
    if (answer.id != id && !(answer.type == MessageType::Error && answer.id == 0))
        throw ProtocolError(QStringLiteral("Answer %1 to request %2").arg(answer.id).arg(id));
    return answer;
}

// Puts the rows of parts ahead of the final answer's own: parts of 2 and 3 rows and a result with
// 1 give 6 rows in arrival order. An error midway discards the rows gathered so far.
Answer ClientChannel::collect(quint64 id) {
    QVariantList partRows;
    for (;;) {
        const AnswerView answer = nextAnswer(id);
        if (answer.type == MessageType::Error)
            throw RemoteError(answer.failure);
        if (answer.type == MessageType::Part) {
            // Decoded at once, because the view is valid only until the next read.
            partRows.append(decodeValue(answer.rows, limits_).toList());
            continue;
        }
        Answer result{decodeValue(answer.result, limits_),
                      decodeValue(answer.out, limits_).toMap()};
        if (!partRows.isEmpty()) {
            QVariantMap packet = result.result.toMap();
            partRows.append(packet.value(QStringLiteral("rows")).toList());
            packet.insert(QStringLiteral("rows"), partRows);
            result.result = packet;
        }
        return result;
    }
}

QVariantMap ClientChannel::open(const QString& className) {
    const quint64 id = nextId_++;
    channel().write(encoder_.open(id, className, tls_ != nullptr));
    // A refusal before the handshake comes in clear; collect() reads it so.
    if (tls_)
        channel().startTls(std::make_unique<TlsStream>(tls_, fd_.get(), host_), true);
    return collect(id).result.toMap();
}

quint64 ClientChannel::sendCall(const QString& method, const QVariantList& arguments) {
    const quint64 id = nextId_++;
    channel().write(encoder_.call(id, method, arguments));
    return id;
}

quint64 ClientChannel::sendCall(qint32 dispid, const QVariantList& arguments) {
    const quint64 id = nextId_++;
    channel().write(encoder_.call(id, dispid, arguments));
    return id;
}

Answer ClientChannel::call(const QString& method, const QVariantList& arguments) {
    return collect(sendCall(method, arguments));
}

Answer ClientChannel::call(qint32 dispid, const QVariantList& arguments) {
    return collect(sendCall(dispid, arguments));
}

QVariantMap ClientChannel::typeInfo() {
    const quint64 id = nextId_++;
    channel().write(encoder_.typeInfo(id));
    return collect(id).result.toMap();
}

} // namespace remote
