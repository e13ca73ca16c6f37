#include "remote/reply.h"

#include "os/error.h"
#include "remote/frame_channel.h"
#include "remote/protocol_error.h"

namespace remote {

namespace {

// Rows are sent once this much has accumulated: large enough that framing costs nothing, small
// enough that the client decodes while the server reads on.
constexpr qsizetype kPartSize = 256 * 1024;
constexpr qsizetype kIdleRows = 64 * 1024;

void checkFrameSize(qsizetype payload, qsizetype limit) {
    if (payload > limit)
        throw ProtocolError(QStringLiteral("Message of %1 bytes exceeds the limit of %2 bytes")
                                .arg(payload)
                                .arg(limit));
}

} // namespace

void DataPacketWriter::start(quint64 id, const QList<PacketField>& fields) {
    id_ = id;
    fields_ = fields;
    fieldCount_ = fields.size();
    rows_.clear();
    rowsBuffered_ = 0;
    rowsSent_ = 0;
    more_ = false;
}

void DataPacketWriter::endRow() {
    if (valuesInRow_ != fieldCount_)
        throw os::Error(
            QStringLiteral("A row of %1 values for %2 fields").arg(valuesInRow_).arg(fieldCount_));
    ++rowsBuffered_;
    if (rows_.size() >= kPartSize)
        sendPart();
}

void DataPacketWriter::sendPart() {
    head_.clear();
    head_.grow(kFrameHeaderSize);
    CborWriter head(head_);
    head.mapHeader(4);
    head.textUtf8("v");
    head.integer(kProtocolVersion);
    head.textUtf8("type");
    head.textUtf8("part");
    head.textUtf8("id");
    head.unsignedInteger(id_);
    head.textUtf8("rows");
    head.arrayHeader(static_cast<quint64>(rowsBuffered_));
    const qsizetype payload = head_.size() - kFrameHeaderSize + rows_.size();
    checkFrameSize(payload, channel_.limits().maxFrameSize);
    putFrameHeader(head_.data(), payload);
    channel_.write({head_.view(), rows_.view()});
    rowsSent_ += rowsBuffered_;
    rowsBuffered_ = 0;
    rows_.clear();
}

Reply::Reply(FrameChannel& channel, MessageEncoder& encoder)
    : channel_(channel)
    , encoder_(encoder)
    , packet_(channel) {}

void Reply::reset(quint64 id) {
    id_ = id;
    result_ = QVariant::fromValue(nullptr);
    out_.clear();
    packetStarted_ = false;
}

DataPacketWriter& Reply::beginPacket(const QList<PacketField>& fields) {
    if (packetStarted_)
        throw os::Error(QStringLiteral("A call answers with one data packet only"));
    packetStarted_ = true;
    packet_.start(id_, fields);
    return packet_;
}

void Reply::send() {
    if (!packetStarted_) {
        channel_.write(encoder_.result(id_, result_, out_));
        return;
    }
    // The envelope, out parameters, field list and row count, then the rows as written: one
    // frame sent from two buffers. The rows come last, so that a client reaches them without
    // reading past them first.
    CborWriter& writer = encoder_.begin(out_.isEmpty() ? 4 : 5, "result", id_);
    if (!out_.isEmpty()) {
        writer.textUtf8("out");
        writer.variant(out_);
    }
    writer.textUtf8("result");
    writer.mapHeader(3);
    writer.textUtf8("fields");
    writeFields(writer, packet_.fields_);
    writer.textUtf8("more");
    writer.boolean(packet_.more_);
    writer.textUtf8("rows");
    writer.arrayHeader(static_cast<quint64>(packet_.rowsBuffered_));
    ByteBuffer& buffer = writer.buffer();
    const qsizetype payload = buffer.size() - kFrameHeaderSize + packet_.rows_.size();
    checkFrameSize(payload, channel_.limits().maxFrameSize);
    putFrameHeader(buffer.data(), payload);
    channel_.write({buffer.view(), packet_.rows_.view()});
    packet_.rowsSent_ += packet_.rowsBuffered_;
    packet_.rowsBuffered_ = 0;
    packet_.rows_.clear();
}

void Reply::shrink() {
    packet_.rows_.shrinkTo(kIdleRows);
    packet_.head_.shrinkTo(256);
    packet_.fields_.clear();
    encoder_.shrink();
    result_.clear();
}

} // namespace remote
