// A CBOR pull decoder over bytes in memory that allocates nothing per value: strings are views
// into the input. Every limit (nesting, string length, item count, counts that the input cannot
// hold) is checked before anything is built from a claim, and every text string is checked to be
// UTF-8. One thread at a time.
#pragma once

#include "remote/protocol_limits.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <array>

namespace remote {

enum class CborType : quint8 {
    Unsigned,
    Negative,
    Bytes,
    Text,
    Array,
    Map,
    False,
    True,
    Null,
    Undefined,
    Float
};

struct CborItem {
    CborType type = CborType::Null;
    // Unsigned: the number; Negative: n for the number -1 - n; Bytes and Text: the length;
    // Array and Map: the count of entries (0 for an indefinite length).
    quint64 value = 0;
    bool indefinite = false;
    double real = 0;
    QByteArrayView bytes; // Bytes and Text: the string's bytes in the input
};

class CborReader {
public:
    CborReader(QByteArrayView data, const ProtocolLimits& limits);

    // The next item. An array or map is entered: its entries follow, read while hasMore().
    // Tags are skipped. Throws ProtocolError for malformed input or a limit.
    CborItem read() {
        if (depth_ > 0 && !levels_[static_cast<size_t>(depth_ - 1)].indefinite) {
            Level& level = levels_[static_cast<size_t>(depth_ - 1)];
            if (level.remaining == 0)
                fail("read past the end of a container");
            --level.remaining;
        } else {
            checkUncounted();
        }
        if (++items_ > limits_.maxItems)
            fail("too many items");
        return readAfterTags();
    }
    // Whether the innermost open array or map has another entry (for a map: key and value count
    // as one entry each). Returning false closes it.
    bool hasMore() {
        if (depth_ > 0 && !levels_[static_cast<size_t>(depth_ - 1)].indefinite) {
            if (levels_[static_cast<size_t>(depth_ - 1)].remaining > 0)
                return true;
            --depth_;
            return false;
        }
        return hasMoreIndefinite();
    }
    // Skips one whole item, with everything inside it.
    void skip();
    // The next item; an array or map is skipped with its entries (the item keeps its count).
    CborItem readWhole();
    // The bytes of the next item without reading them, when it is the last entry of the
    // outermost (definite) container: then it extends to the end of the input, and the reader is
    // at the end. Empty otherwise (read or skip it then). The item is checked when it is read.
    QByteArrayView takeLastItem();
    // The one top-level item has been read completely and nothing follows.
    bool atEnd() const { return depth_ == 0 && pos_ == data_.size(); }
    qsizetype position() const { return pos_; }
    int depth() const { return depth_; }

    // Typed reads; each throws ProtocolError for an item of another type.
    qint64 readInteger();
    QString readText();
    QByteArrayView readTextUtf8();
    // Enters a map or an array (definite or not).
    void enterMap();
    void enterArray();
    // A whole item as a QVariant: integers as qint64 (quint64 above its range), floats as double,
    // text as QString, bytes as QByteArray, arrays as QVariantList, maps (text keys only) as
    // QVariantMap, null as std::nullptr_t, undefined as an invalid QVariant.
    QVariant readVariant();

private:
    struct Level {
        quint64 remaining = 0; // entries left in a definite container
        bool indefinite = false;
    };

    // read() at the top level or in an indefinite container.
    void checkUncounted() const;
    bool hasMoreIndefinite();
    CborItem readAfterTags();
    CborItem readIndefinite(unsigned major);
    CborItem readSimple(unsigned additional);
    CborItem readSized(unsigned major, quint64 argument);
    quint64 readArgument(unsigned additional);
    void enter(quint64 entries, bool indefinite);
    unsigned char next();
    [[noreturn]] void fail(const char* what) const;
    [[noreturn]] void wrongType(const char* expected) const;

    QByteArrayView data_;
    qsizetype pos_ = 0;
    ProtocolLimits limits_;
    qint64 items_ = 0;
    int depth_ = 0;
    std::array<Level, kMaxSupportedDepth> levels_{};
};

} // namespace remote
