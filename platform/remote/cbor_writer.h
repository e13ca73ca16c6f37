// A lean CBOR encoder appending to a reused ByteBuffer: the hot path of data packets. One thread
// at a time.
#pragma once

#include "remote/byte_buffer.h"

#include <QByteArrayView>
#include <QStringView>
#include <QVariant>
#include <cstring>

namespace remote {

class CborWriter {
public:
    explicit CborWriter(ByteBuffer& out)
        : out_(out) {}

    ByteBuffer& buffer() { return out_; }

    void unsignedInteger(quint64 value) { head(0, value); }
    void integer(qint64 value) {
        if (value >= 0)
            head(0, static_cast<quint64>(value));
        else
            head(1, static_cast<quint64>(-1 - value));
    }
    void real(double value) {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        char* at = out_.grow(9);
        at[0] = static_cast<char>(0xfb);
        putBigEndian(at + 1, bits, 8);
    }
    void boolean(bool value) { out_.appendByte(value ? 0xf5 : 0xf4); }
    void null() { out_.appendByte(0xf6); }
    // The "not assigned" value (CBOR undefined), e.g. an unchanged field of a changed row.
    void undefined() { out_.appendByte(0xf7); }
    // Text that is UTF-8 already, copied as it is.
    void textUtf8(QByteArrayView utf8) {
        head(3, static_cast<quint64>(utf8.size()));
        out_.append(utf8);
    }
    void text(QStringView text);
    void bytes(QByteArrayView bytes) {
        head(2, static_cast<quint64>(bytes.size()));
        out_.append(bytes);
    }
    void arrayHeader(quint64 count) { head(4, count); }
    void mapHeader(quint64 count) { head(5, count); }
    void beginIndefiniteArray() { out_.appendByte(0x9f); }
    void endIndefinite() { out_.appendByte(0xff); }

    // Any value of the types that cross the wire (docs/protocol.md): an invalid QVariant is
    // undefined, std::nullptr_t null; lists and maps recursively. Throws os::Error for a type that
    // has no wire form.
    void variant(const QVariant& value);

private:
    void head(unsigned major, quint64 value) {
        const auto type = static_cast<unsigned char>(major << 5);
        if (value < 24) {
            out_.appendByte(type | static_cast<unsigned char>(value));
        } else if (value <= 0xff) {
            char* at = out_.grow(2);
            at[0] = static_cast<char>(type | 24);
            at[1] = static_cast<char>(value);
        } else if (value <= 0xffff) {
            char* at = out_.grow(3);
            at[0] = static_cast<char>(type | 25);
            putBigEndian(at + 1, value, 2);
        } else if (value <= 0xffffffffULL) {
            char* at = out_.grow(5);
            at[0] = static_cast<char>(type | 26);
            putBigEndian(at + 1, value, 4);
        } else {
            char* at = out_.grow(9);
            at[0] = static_cast<char>(type | 27);
            putBigEndian(at + 1, value, 8);
        }
    }
    static void putBigEndian(char* at, quint64 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            at[i] = static_cast<char>(value & 0xff);
            value >>= 8;
        }
    }

    ByteBuffer& out_;
};

} // namespace remote
