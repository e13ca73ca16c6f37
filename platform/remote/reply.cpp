#include "remote/reply.h"

#include "os/error.h"
#include "remote/frame_channel.h"

namespace remote {

namespace {

// Rows are sent once this much has accumulated: large enough that framing costs nothing, small
// enough that the client decodes while the server reads on.
constexpr qsizetype kPartSize = 256 * 1024;
constexpr qsizetype kIdleRows = 64 * 1024;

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
    encoder_.beginPart(id_, rowsBuffered_);
    sendBufferedRows();
}

void DataPacketWriter::sendBufferedRows() {
    channel_.write({encoder_.finish(rows_.size()), rows_.view()});
    rowsSent_ += rowsBuffered_;
    rowsBuffered_ = 0;
    rows_.clear();
}

Reply::Reply(FrameChannel& channel, MessageEncoder& encoder)
    : channel_(channel)
    , encoder_(encoder)
    , packet_(channel, encoder) {}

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
    // The envelope, out parameters and the packet's head, then the rows as written: one frame
    // sent from two buffers.
    writePacketHead(encoder_.beginResult(id_, out_), packet_.fields_, packet_.more_,
                    packet_.rowsBuffered_);
    packet_.sendBufferedRows();
}

void Reply::shrink() {
    packet_.rows_.shrinkTo(kIdleRows);
    packet_.fields_.clear();
    encoder_.shrink();
    result_.clear();
}

} // namespace remote
