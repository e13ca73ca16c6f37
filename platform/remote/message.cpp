#include "remote/message.h"

#include "remote/cbor_reader.h"
#include "remote/frame_header.h"
#include "remote/protocol_error.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sys/socket.h>

namespace remote {

namespace {

[[noreturn]] void malformed(const QString& what) {
    throw ProtocolError(QStringLiteral("Malformed message: ") + what);
}

// The wire names of the message types, in the order of MessageType.
constexpr std::array<QByteArrayView, 6> kTypeNames{"open",   "call",  "typeinfo",
                                                   "result", "error", "part"};

std::optional<MessageType> typeNamed(QByteArrayView name) {
    const auto found = std::find(kTypeNames.begin(), kTypeNames.end(), name);
    if (found == kTypeNames.end())
        return std::nullopt;
    return static_cast<MessageType>(found - kTypeNames.begin());
}

// The bytes of the next whole item. The last entry of a message (where answers put their large
// values) is taken as it is, without reading it twice.
QByteArrayView skipAndView(CborReader& reader, QByteArrayView payload) {
    if (const QByteArrayView last = reader.takeLastItem(); !last.isEmpty())
        return last;
    // Positions count from the start of the payload, so the reader must have been made over this
    // same view.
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
            // The callback has to consume the key's value, by skipping it if need be; otherwise
            // the loop would take that value for the next key.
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

void writeEnvelope(CborWriter& writer, MessageType type, quint64 id, int bodyEntries) {
    writeEnvelope(writer, kTypeNames.at(static_cast<size_t>(type)), id, bodyEntries);
}

void writeEnvelope(CborWriter& writer, QByteArrayView typeName, quint64 id, int bodyEntries,
                   qint64 version) {
    // The three are version, type and id. The count goes out before the entries, so the caller
    // must write exactly bodyEntries keys with their values, or the map is broken.
    writer.mapHeader(static_cast<quint64>(3 + bodyEntries));
    writer.textUtf8("v");
    writer.integer(version);
    writer.textUtf8("type");
    writer.textUtf8(typeName);
    writer.textUtf8("id");
    writer.unsignedInteger(id);
}

namespace {

Request decodeRequestOrThrow(QByteArrayView payload, const ProtocolLimits& limits) {
    CborReader reader(payload, limits);
    Request request;
    bool haveMethod = false;
    bool haveClass = false;
    request.type = readEnvelope(reader, request.id, [&](QByteArrayView key) {
        if (key == "class") {
            request.className = reader.readText();
            haveClass = true;
        } else if (key == "tls") {
            const CborItem item = reader.read();
            if (item.type != CborType::True && item.type != CborType::False)
                malformed(QStringLiteral("tls is neither true nor false"));
            request.tls = item.type == CborType::True;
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
    // An empty name is a name, of no registered class.
    if (request.type == MessageType::Open && !haveClass)
        malformed(QStringLiteral("open without class"));
    if (request.type != MessageType::Call && request.type != MessageType::Open &&
        request.type != MessageType::TypeInfo)
        malformed(QStringLiteral("an answer where a request was expected"));
    return request;
}

} // namespace

// The first top-level "id" key, when it holds an unsigned integer and lies before anything that
// cannot be read.
quint64 requestIdOf(QByteArrayView payload, const ProtocolLimits& limits) {
    CborReader reader(payload, limits);
    try {
        if (reader.read().type != CborType::Map)
            return 0;
        while (reader.hasMore()) {
            // Any kind of key is read whole here, and one that is not text is passed over with its
            // value, so it does not hide a later id.
            const CborItem key = reader.readWhole();
            if (key.type == CborType::Text && key.bytes == "id") {
                const CborItem id = reader.readWhole();
                // 0 stands for no usable id, so a request whose id is really 0 looks the same to
                // the caller.
                return id.type == CborType::Unsigned ? id.value : 0;
            }
            reader.skip();
        }
    } catch (const ProtocolError&) {
        // The id, if any, lies beyond what can be read.
    }
    return 0;
}

Request decodeRequest(QByteArrayView payload, const ProtocolLimits& limits) {
    try {
        return decodeRequestOrThrow(payload, limits);
    } catch (const ProtocolError& error) {
        // The id is looked for again without the checks of a request's keys and values, so that
        // a message refused for any of them is answered with its id.
        throw ProtocolError(error.message(), requestIdOf(payload, limits));
    }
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
        else if (key == "number")
            answer.failure.sqlNumber = static_cast<int>(reader.readInteger());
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

void sendErrorNow(int fd, quint64 id, const Failure& failure) {
    MessageEncoder encoder(64 * 1024);
    // Throws ProtocolError if the failure's texts push the payload beyond 64 KiB; nothing is sent
    // then.
    const QByteArrayView frame = encoder.error(id, failure);
    (void)::send(fd, frame.data(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

CborWriter& MessageEncoder::begin(MessageType type, quint64 id, int bodyEntries) {
    buffer_.clear();
    // The length is known only at the end, so four bytes are kept free for finish() to fill.
    // Clearing the buffer also ends the use of any view returned earlier.
    buffer_.grow(kFrameHeaderSize);
    writeEnvelope(writer_, type, id, bodyEntries);
    return writer_;
}

QByteArrayView MessageEncoder::finish(qsizetype tailSize) {
    // The header's own bytes do not count, the tail's do: with 24 bytes in the buffer and a tail
    // of 1000 the header says 1020, while only the 24 are returned. The caller must send the 1000
    // right after them, or the peer's framing slips.
    const qsizetype payload = buffer_.size() - kFrameHeaderSize + tailSize;
    if (payload > maxFrameSize_)
        throw ProtocolError(QStringLiteral("Message of %1 bytes exceeds the limit of %2 bytes")
                                .arg(payload)
                                .arg(maxFrameSize_));
    putFrameHeader(buffer_.data(), payload);
    return buffer_.view();
}

QByteArrayView MessageEncoder::open(quint64 id, const QString& className, bool tls) {
    begin(MessageType::Open, id, tls ? 2 : 1).textUtf8("class");
    writer_.text(className);
    if (tls) {
        writer_.textUtf8("tls");
        writer_.boolean(true);
    }
    return finish();
}

// Expects begin() to have announced two entries and the method to be written; args is the second.
// It is written even with no arguments, as the count was already fixed.
QByteArrayView MessageEncoder::finishCall(const QVariantList& arguments) {
    writer_.textUtf8("args");
    writer_.arrayHeader(static_cast<quint64>(arguments.size()));
    for (const QVariant& argument : arguments)
        writer_.variant(argument);
    return finish();
}

QByteArrayView MessageEncoder::call(quint64 id, const QString& method,
                                    const QVariantList& arguments) {
    begin(MessageType::Call, id, 2).textUtf8("method");
    writer_.text(method);
    return finishCall(arguments);
}

QByteArrayView MessageEncoder::call(quint64 id, qint32 dispid, const QVariantList& arguments) {
    begin(MessageType::Call, id, 2).textUtf8("method");
    // Written as a number where the overload above writes text; the decoder tells the two apart by
    // the CBOR type alone.
    writer_.integer(dispid);
    return finishCall(arguments);
}

QByteArrayView MessageEncoder::typeInfo(quint64 id) {
    begin(MessageType::TypeInfo, id, 0);
    return finish();
}

CborWriter& MessageEncoder::beginResult(quint64 id, const QVariantMap& out) {
    // An empty out map is left out altogether, and the count has to agree: 1 for the result alone,
    // 2 with out.
    begin(MessageType::Result, id, out.isEmpty() ? 1 : 2);
    if (!out.isEmpty()) {
        writer_.textUtf8("out");
        writer_.variant(out);
    }
    // The result last: a client takes it without reading past it first.
    writer_.textUtf8("result");
    return writer_;
}

QByteArrayView MessageEncoder::result(quint64 id, const QVariant& value, const QVariantMap& out) {
    beginResult(id, out).variant(value);
    return finish();
}

CborWriter& MessageEncoder::beginPart(quint64 id, qint64 rowCount) {
    begin(MessageType::Part, id, 1).textUtf8("rows");
    // The caller must write exactly rowCount rows before finish(), which checks the size and not
    // the number of items.
    writer_.arrayHeader(static_cast<quint64>(rowCount));
    return writer_;
}

QByteArrayView MessageEncoder::error(quint64 id, const Failure& failure) {
    const int entries = 2 + (failure.source.isEmpty() ? 0 : 1) + (failure.sqlNumber ? 1 : 0);
    begin(MessageType::Error, id, entries).textUtf8("message");
    writer_.text(failure.message);
    writer_.textUtf8("code");
    writer_.unsignedInteger(failure.code);
    if (!failure.source.isEmpty()) {
        writer_.textUtf8("source");
        writer_.text(failure.source);
    }
    if (failure.sqlNumber) {
        writer_.textUtf8("number");
        writer_.unsignedInteger(static_cast<quint64>(failure.sqlNumber));
    }
    return finish();
}

} // namespace remote
