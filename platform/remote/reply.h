// The answer to one call, filled in by the server object: a value with out parameters, or a data
// packet whose rows stream to the client while they are written. Used on the connection's thread.
#pragma once

#include "remote/byte_buffer.h"
#include "remote/cbor_writer.h"
#include "remote/data_packet.h"
#include "remote/message.h"

#include <QVariantMap>
#include <optional>

namespace remote {

class FrameChannel;

// Writes the rows of a data packet. Every row has exactly one value per field. Rows are sent in
// "part" answers as they accumulate, so a packet of any size needs little memory.
class DataPacketWriter {
public:
    void beginRow() {
        writer_.arrayHeader(static_cast<quint64>(fieldCount_));
        valuesInRow_ = 0;
    }
    // Throws os::Error when the row does not have one value per field.
    void endRow();

    void null() { counted().null(); }
    void integer(qint64 value) { counted().integer(value); }
    void real(double value) { counted().real(value); }
    void boolean(bool value) { counted().boolean(value); }
    void text(QStringView value) { counted().text(value); }
    void textUtf8(QByteArrayView utf8) { counted().textUtf8(utf8); }
    void bytes(QByteArrayView value) { counted().bytes(value); }
    void value(const QVariant& value) { counted().variant(value); }

    // Whether the provider has rows beyond this packet (default false).
    void setMore(bool more) { more_ = more; }
    qint64 rowCount() const { return rowsSent_ + rowsBuffered_; }

private:
    friend class Reply;
    DataPacketWriter(FrameChannel& channel, MessageEncoder& encoder)
        : channel_(channel)
        , encoder_(encoder) {}
    void start(quint64 id, const QList<PacketField>& fields);
    CborWriter& counted() {
        ++valuesInRow_;
        return writer_;
    }
    void sendPart();
    // Sends the message begun in the encoder, with the buffered rows as its end.
    void sendBufferedRows();

    FrameChannel& channel_;
    // Frames the parts; free while rows accumulate, as the final answer comes after them.
    MessageEncoder& encoder_;
    quint64 id_ = 0;
    QList<PacketField> fields_;
    qsizetype fieldCount_ = 0;
    qsizetype valuesInRow_ = 0;
    ByteBuffer rows_;
    CborWriter writer_{rows_};
    qint64 rowsBuffered_ = 0;
    qint64 rowsSent_ = 0;
    bool more_ = false;
};

class Reply {
public:
    Reply(FrameChannel& channel, MessageEncoder& encoder);

    // The call's return value (default: null).
    void setResult(const QVariant& value) { result_ = value; }
    // An [out] or [in, out] parameter's value after the call.
    void setOut(const QString& name, const QVariant& value) { out_.insert(name, value); }
    // Makes the return value a data packet with these fields; its rows follow through the
    // writer. Once per call; throws os::Error on a second time.
    DataPacketWriter& beginPacket(const QList<PacketField>& fields);

    // For the connection: starts the answer to a new call, and sends the final answer.
    void reset(quint64 id);
    void send();
    // Memory back after a large answer.
    void shrink();

private:
    FrameChannel& channel_;
    MessageEncoder& encoder_;
    quint64 id_ = 0;
    QVariant result_;
    QVariantMap out_;
    DataPacketWriter packet_;
    bool packetStarted_ = false;
};

} // namespace remote
