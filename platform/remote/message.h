// The messages of the wire protocol (docs/protocol.md), and the one place that knows their shape:
// the envelope every message shares ("v", "type", "id"), requests decoded on the server side,
// answers decoded on the client side, and an encoder for both into one reused buffer. One thread
// at a time per object.
#pragma once

#include "remote/byte_buffer.h"
#include "remote/cbor_writer.h"
#include "remote/error_codes.h"
#include "remote/protocol_limits.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <optional>

namespace remote {

constexpr qint64 kProtocolVersion = 1;

enum class MessageType { Open, Call, TypeInfo, Result, Error, Part };

// Starts a message: the header of its map, holding the envelope and `bodyEntries` keys of its
// type, which the caller writes next.
void writeEnvelope(CborWriter& writer, MessageType type, quint64 id, int bodyEntries);
// The same with the type by its wire name ("call") and any version: tests write with it what a
// conforming peer would not send.
void writeEnvelope(CborWriter& writer, QByteArrayView typeName, quint64 id, int bodyEntries,
                   qint64 version = kProtocolVersion);

struct Request {
    MessageType type = MessageType::Call;
    quint64 id = 0;
    QString className;            // Open: ProgID or CLSID
    bool tls = false;             // Open: TLS follows the open request
    QString methodName;           // Call by name
    std::optional<qint32> dispid; // Call by DISPID
    QVariantList arguments;       // Call
};

// Decodes one request payload. Throws ProtocolError for anything but a well-formed request of
// this protocol version, carrying the request's id whenever the payload holds a readable one.
Request decodeRequest(QByteArrayView payload, const ProtocolLimits& limits);
// The id of a request payload that is refused before it is decoded; 0 when it has none that can
// be read.
quint64 requestIdOf(QByteArrayView payload, const ProtocolLimits& limits);

// An answer as it arrived; the values stay encoded (views into the payload) until asked for.
struct AnswerView {
    MessageType type = MessageType::Result;
    quint64 id = 0;
    Failure failure;       // Error
    QByteArrayView result; // Result: the return value
    QByteArrayView out;    // Result: map of out parameters, empty when none
    QByteArrayView rows;   // Part: array of rows
};

// Decodes one answer payload. Throws ProtocolError when it is not a well-formed answer.
AnswerView decodeAnswer(QByteArrayView payload, const ProtocolLimits& limits);
// Decodes one encoded value of an AnswerView.
QVariant decodeValue(QByteArrayView encoded, const ProtocolLimits& limits);

// Sends an error answer on a connection that is about to be closed, without waiting: a client
// that is not reading does not get it, and holds up nobody.
void sendErrorNow(int fd, quint64 id, const Failure& failure);

// Builds whole frames (header included). Each result stays valid until the next call.
class MessageEncoder {
public:
    explicit MessageEncoder(qsizetype maxFrameSize)
        : maxFrameSize_(maxFrameSize) {}

    // tls: the client starts TLS right after this request.
    QByteArrayView open(quint64 id, const QString& className, bool tls = false);
    QByteArrayView call(quint64 id, const QString& method, const QVariantList& arguments);
    QByteArrayView call(quint64 id, qint32 dispid, const QVariantList& arguments);
    QByteArrayView typeInfo(quint64 id);
    // Throws os::Error when the value has no wire form or the frame would exceed the limit.
    QByteArrayView result(quint64 id, const QVariant& value, const QVariantMap& out = {});
    QByteArrayView error(quint64 id, const Failure& failure);

    // Answers whose large value the caller writes, from a buffer of its own if it likes:
    // beginResult() leaves the writer at the result value, beginPart() after the header of
    // rowCount rows. finish() frames the message; tailSize counts the bytes that the caller sends
    // right after the returned ones as the rest of it. Throws ProtocolError beyond the limit.
    CborWriter& beginResult(quint64 id, const QVariantMap& out);
    CborWriter& beginPart(quint64 id, qint64 rowCount);
    QByteArrayView finish(qsizetype tailSize = 0);
    // Memory back after a large answer.
    void shrink() { buffer_.shrinkTo(16 * 1024); }

private:
    CborWriter& begin(MessageType type, quint64 id, int bodyEntries);
    QByteArrayView finishCall(const QVariantList& arguments);

    qsizetype maxFrameSize_;
    ByteBuffer buffer_;
    CborWriter writer_{buffer_};
};

} // namespace remote
