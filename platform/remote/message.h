// The messages of the wire protocol (docs/protocol.md): requests decoded on the server side,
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

struct Request {
    MessageType type = MessageType::Call;
    quint64 id = 0;
    QString className;            // Open: ProgID or CLSID
    QString methodName;           // Call by name
    std::optional<qint32> dispid; // Call by DISPID
    QVariantList arguments;       // Call
};

// Decodes one request payload. Throws ProtocolError for anything but a well-formed request of
// this protocol version.
Request decodeRequest(QByteArrayView payload, const ProtocolLimits& limits);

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

// Sends an error answer with id 0 on a connection that is about to be closed, without waiting:
// a client that is not reading does not get it, and holds up nobody.
void sendErrorNow(int fd, const Failure& failure);

// Builds whole frames (header included). Each result stays valid until the next call.
class MessageEncoder {
public:
    explicit MessageEncoder(qsizetype maxFrameSize)
        : maxFrameSize_(maxFrameSize) {}

    QByteArrayView open(quint64 id, const QString& className);
    QByteArrayView call(quint64 id, const QString& method, const QVariantList& arguments);
    QByteArrayView call(quint64 id, qint32 dispid, const QVariantList& arguments);
    QByteArrayView typeInfo(quint64 id);
    // Throws os::Error when the value has no wire form or the frame would exceed the limit.
    QByteArrayView result(quint64 id, const QVariant& value, const QVariantMap& out = {});
    QByteArrayView error(quint64 id, const Failure& failure);

    // The envelope of a message with `entries` map entries in all: "v", "type" and "id" are
    // written here, the caller adds the rest and calls finish().
    CborWriter& begin(int entries, const char* type, quint64 id);
    QByteArrayView finish();
    // Memory back after a large answer.
    void shrink() { buffer_.shrinkTo(16 * 1024); }

private:
    QByteArrayView finishCall(const QVariantList& arguments);

    qsizetype maxFrameSize_;
    ByteBuffer buffer_;
    CborWriter writer_{buffer_};
};

} // namespace remote
