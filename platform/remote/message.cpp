#include "remote/message.h"

#include "remote/cbor_reader.h"
#include "remote/frame_channel.h"
#include "remote/protocol_error.h"

#include <limits>
#include <sys/socket.h>

namespace remote {

namespace {

[[noreturn]] void malformed(const QString& what) {
    throw ProtocolError(QStringLiteral("Malformed message: ") + what);
}

std::optional<MessageType> typeNamed(QByteArrayView name) {
    if (name == "call")
        return MessageType::Call;
    if (name == "open")
        return MessageType::Open;
    if (name == "typeinfo")
        return MessageType::TypeInfo;
    if (name == "result")
        return MessageType::Result;
    if (name == "error")
        return MessageType::Error;
    if (name == "part")
        return MessageType::Part;
    return std::nullopt;
}

// The bytes of the next whole item. The last entry of a message (where answers put their large
// values) is taken as it is, without reading it twice.
QByteArrayView skipAndView(CborReader& reader, QByteArrayView payload) {
    if (const QByteArrayView last = reader.takeLastItem(); !last.isEmpty())
        return last;
    const qsizetype from = reader.position();
    reader.skip();
    return payload.sliced(from, reader.position() - from);
}

// Reads the envelope map, handing every key other than "v", "type" and "id" to `field`.
// Checks version, type and id once the map is complete.
template <typename Field> MessageType readEnvelope(CborReader& reader, quint64& id, Field field) {
    const CborItem top = reader.read();
    if (top.type != CborType::Map)
        malformed(QStringLiteral("not a map"));
    std::optional<qint64> version;
    std::optional<MessageType> type;
    bool haveId = false;
    while (reader.hasMore()) {
        const QByteArrayView key = reader.readTextUtf8();
        if (key == "v") {
            version = reader.readInteger();
        } else if (key == "type") {
            const QByteArrayView name = reader.readTextUtf8();
            type = typeNamed(name);
            if (!type)
                malformed(QStringLiteral("unknown type \"%1\"").arg(QString::fromUtf8(name)));
        } else if (key == "id") {
            const CborItem item = reader.read();
            if (item.type != CborType::Unsigned)
                malformed(QStringLiteral("id is not an unsigned integer"));
            id = item.value;
            haveId = true;
        } else {
            field(key);
        }
    }
    if (!reader.atEnd())
        malformed(QStringLiteral("bytes after the message"));
    if (!version)
        malformed(QStringLiteral("no version"));
    if (*version != kProtocolVersion)
        throw ProtocolError(QStringLiteral("Unsupported protocol version %1").arg(*version));
    if (!type)
        malformed(QStringLiteral("no type"));
    if (!haveId)
        malformed(QStringLiteral("no id"));
    return *type;
}

} // namespace

Request decodeRequest(QByteArrayView payload, const ProtocolLimits& limits) {
    CborReader reader(payload, limits);
    Request request;
    bool haveMethod = false;
    request.type = readEnvelope(reader, request.id, [&](QByteArrayView key) {
        if (key == "class") {
            request.className = reader.readText();
        } else if (key == "method") {
            const CborItem item = reader.read();
            if (item.type == CborType::Text) {
                request.methodName = QString::fromUtf8(item.bytes);
            } else if (item.type == CborType::Unsigned &&
                       item.value <= quint64(std::numeric_limits<qint32>::max())) {
                request.dispid = static_cast<qint32>(item.value);
            } else if (item.type == CborType::Negative &&
                       item.value < quint64(std::numeric_limits<qint32>::max())) {
                request.dispid = -1 - static_cast<qint32>(item.value);
            } else {
                malformed(QStringLiteral("method is neither a name nor a DISPID"));
            }
            haveMethod = true;
        } else if (key == "args") {
            const QVariant args = reader.readVariant();
            if (args.typeId() != QMetaType::QVariantList)
                malformed(QStringLiteral("args is not an array"));
            request.arguments = args.toList();
        } else {
            reader.skip(); // unknown keys are for later versions
        }
    });
    if (request.type == MessageType::Call && !haveMethod)
        malformed(QStringLiteral("call without method"));
    if (request.type == MessageType::Open && request.className.isEmpty())
        malformed(QStringLiteral("open without class"));
    if (request.type != MessageType::Call && request.type != MessageType::Open &&
        request.type != MessageType::TypeInfo)
        malformed(QStringLiteral("an answer where a request was expected"));
    return request;
}

AnswerView decodeAnswer(QByteArrayView payload, const ProtocolLimits& limits) {
    CborReader reader(payload, limits);
    AnswerView answer;
    answer.type = readEnvelope(reader, answer.id, [&](QByteArrayView key) {
        if (key == "result")
            answer.result = skipAndView(reader, payload);
        else if (key == "out")
            answer.out = skipAndView(reader, payload);
        else if (key == "rows")
            answer.rows = skipAndView(reader, payload);
        else if (key == "message")
            answer.failure.message = reader.readText();
        else if (key == "code")
            answer.failure.code = static_cast<quint32>(reader.readInteger());
        else if (key == "source")
            answer.failure.source = reader.readText();
        else
            reader.skip();
    });
    if (answer.type == MessageType::Part && answer.rows.isEmpty())
        malformed(QStringLiteral("part without rows"));
    if (answer.type != MessageType::Result && answer.type != MessageType::Error &&
        answer.type != MessageType::Part)
        malformed(QStringLiteral("a request where an answer was expected"));
    return answer;
}

QVariant decodeValue(QByteArrayView encoded, const ProtocolLimits& limits) {
    if (encoded.isEmpty())
        return {};
    CborReader reader(encoded, limits);
    QVariant value = reader.readVariant();
    if (!reader.atEnd())
        malformed(QStringLiteral("bytes after the value"));
    return value;
}

void sendErrorNow(int fd, const Failure& failure) {
    MessageEncoder encoder(64 * 1024);
    const QByteArrayView frame = encoder.error(0, failure);
    (void)::send(fd, frame.data(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

CborWriter& MessageEncoder::begin(int entries, const char* type, quint64 id) {
    buffer_.clear();
    buffer_.grow(kFrameHeaderSize);
    writer_.mapHeader(static_cast<quint64>(entries));
    writer_.textUtf8("v");
    writer_.integer(kProtocolVersion);
    writer_.textUtf8("type");
    writer_.textUtf8(QByteArrayView(type));
    writer_.textUtf8("id");
    writer_.unsignedInteger(id);
    return writer_;
}

QByteArrayView MessageEncoder::finish() {
    const qsizetype payload = buffer_.size() - kFrameHeaderSize;
    if (payload > maxFrameSize_)
        throw ProtocolError(QStringLiteral("Message of %1 bytes exceeds the limit of %2 bytes")
                                .arg(payload)
                                .arg(maxFrameSize_));
    putFrameHeader(buffer_.data(), payload);
    return buffer_.view();
}

QByteArrayView MessageEncoder::open(quint64 id, const QString& className) {
    begin(4, "open", id).textUtf8("class");
    writer_.text(className);
    return finish();
}

QByteArrayView MessageEncoder::finishCall(const QVariantList& arguments) {
    writer_.textUtf8("args");
    writer_.arrayHeader(static_cast<quint64>(arguments.size()));
    for (const QVariant& argument : arguments)
        writer_.variant(argument);
    return finish();
}

QByteArrayView MessageEncoder::call(quint64 id, const QString& method,
                                    const QVariantList& arguments) {
    begin(5, "call", id).textUtf8("method");
    writer_.text(method);
    return finishCall(arguments);
}

QByteArrayView MessageEncoder::call(quint64 id, qint32 dispid, const QVariantList& arguments) {
    begin(5, "call", id).textUtf8("method");
    writer_.integer(dispid);
    return finishCall(arguments);
}

QByteArrayView MessageEncoder::typeInfo(quint64 id) {
    begin(3, "typeinfo", id);
    return finish();
}

QByteArrayView MessageEncoder::result(quint64 id, const QVariant& value, const QVariantMap& out) {
    begin(out.isEmpty() ? 4 : 5, "result", id);
    if (!out.isEmpty()) {
        writer_.textUtf8("out");
        writer_.variant(out);
    }
    // The result last: a client takes it without reading past it first.
    writer_.textUtf8("result");
    writer_.variant(value);
    return finish();
}

QByteArrayView MessageEncoder::error(quint64 id, const Failure& failure) {
    begin(failure.source.isEmpty() ? 5 : 6, "error", id).textUtf8("message");
    writer_.text(failure.message);
    writer_.textUtf8("code");
    writer_.unsignedInteger(failure.code);
    if (!failure.source.isEmpty()) {
        writer_.textUtf8("source");
        writer_.text(failure.source);
    }
    return finish();
}

} // namespace remote
