// Test support: bytes as they go on the wire (CBOR values, frames, message envelopes), for
// writing what a well-behaved client would not send. Test thread.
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

// The start of a message map with n entries in all: "v", "type" and "id" written.
inline void envelope(remote::CborWriter& w, int entries, const char* type, quint64 id,
                     qint64 version = remote::kProtocolVersion) {
    w.mapHeader(static_cast<quint64>(entries));
    w.textUtf8("v");
    w.integer(version);
    w.textUtf8("type");
    w.textUtf8(type);
    w.textUtf8("id");
    w.unsignedInteger(id);
}

inline QByteArray openFrame(const QString& className, quint64 id = 1) {
    return frame(cbor([&](remote::CborWriter& w) {
        envelope(w, 4, "open", id);
        w.textUtf8("class");
        w.text(className);
    }));
}

} // namespace remote_test
