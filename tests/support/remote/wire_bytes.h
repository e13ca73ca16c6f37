// Test support: bytes as they go on the wire (CBOR values, frames, an open request), for writing
// what a well-behaved client would not send; messages start with remote::writeEnvelope(). Test
// thread.
#pragma once

#include "remote/cbor_writer.h"
#include "remote/frame_channel.h"
#include "remote/message.h"

#include <QByteArray>
#include <functional>

namespace remote_test {

// A CBOR value written by the given steps.
inline QByteArray cbor(const std::function<void(remote::CborWriter&)>& steps) {
    remote::ByteBuffer buffer;
    remote::CborWriter writer(buffer);
    steps(writer);
    return buffer.view().toByteArray();
}

// A frame holding payload.
inline QByteArray frame(const QByteArray& payload) {
    QByteArray bytes(remote::kFrameHeaderSize, '\0');
    remote::putFrameHeader(bytes.data(), payload.size());
    return bytes + payload;
}

inline QByteArray openFrame(const QString& className, quint64 id = 1) {
    return frame(cbor([&](remote::CborWriter& w) {
        remote::writeEnvelope(w, remote::MessageType::Open, id, 1);
        w.textUtf8("class");
        w.text(className);
    }));
}

} // namespace remote_test
