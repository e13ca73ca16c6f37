/*
 * Decodes CBOR one item at a time from a byte view, keeping a read position and a stack of open
 * containers. read() in the header accounts for the entry in its container, then readAfterTags()
 * splits the initial byte and hands over to the indefinite, simple or sized case. Arrays and maps
 * push a level, which is popped when hasMore() returns false, so callers must ask until then, even
 * after the last entry. The typed reads, readWhole() and readVariant() are built on these two
 * calls. Strings are returned as views, so the input must outlive them.
 */
#include "remote/cbor_reader.h"

#include "remote/protocol_error.h"
#include "remote/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace remote {

namespace {

// Splits the half into sign, 5 exponent bits and 10 mantissa bits. Exponent 0 means zero or a
// subnormal, 31 infinity or NaN, and the rest get the implied leading bit, 1024. For 0xC000 the
// exponent is 16 and the mantissa 0: 1024 * 2^-9 is 2, and the sign bit makes it -2.
double halfToDouble(quint16 half) {
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    double value;
    if (exponent == 0)
        value = std::ldexp(mantissa, -24);
    else if (exponent != 31)
        value = std::ldexp(mantissa + 1024, exponent - 25);
    else
        value = mantissa == 0 ? std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
    return (half & 0x8000) ? -value : value;
}

} // namespace

CborReader::CborReader(QByteArrayView data, const ProtocolLimits& limits)
    : data_(data)
    , limits_(limits) {
    // levels_ has kMaxSupportedDepth slots, so a larger configured limit would let enter() write
    // past its end.
    limits_.maxDepth = std::clamp(limits_.maxDepth, 0, kMaxSupportedDepth);
}

void CborReader::fail(const char* what) const {
    throw ProtocolError(
        QStringLiteral("Malformed message: %1 at byte %2").arg(QLatin1String(what)).arg(pos_));
}

// Called after the item has been read, so the position reported lies behind its head, or behind
// the whole string.
void CborReader::wrongType(const char* expected) const {
    throw ProtocolError(QStringLiteral("Malformed message: %1 expected at byte %2")
                            .arg(QLatin1String(expected))
                            .arg(pos_));
}

unsigned char CborReader::next() {
    if (pos_ >= data_.size())
        fail("truncated");
    return static_cast<unsigned char>(data_[pos_++]);
}

// Values below 24 are the argument itself; 24 to 27 announce 1, 2, 4 or 8 big-endian bytes. With
// 25 and the bytes 01 F4 the result is 500. Longer forms than needed are accepted.
quint64 CborReader::readArgument(unsigned additional) {
    if (additional < 24)
        return additional;
    int bytes = 0;
    switch (additional) {
    case 24:
        bytes = 1;
        break;
    case 25:
        bytes = 2;
        break;
    case 26:
        bytes = 4;
        break;
    case 27:
        bytes = 8;
        break;
    default:
        fail("reserved length");
    }
    if (data_.size() - pos_ < bytes)
        fail("truncated");
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(data_[pos_++]);
    return value;
}

// The depth is tested before the slot is written. With a limit of 0 no container can be opened.
void CborReader::enter(quint64 entries, bool indefinite) {
    if (depth_ >= limits_.maxDepth)
        fail("nesting too deep");
    levels_[static_cast<size_t>(depth_++)] = Level{entries, indefinite};
}

// At the top level a position above 0 means that the one allowed item has already been started. In
// an indefinite container 0xff is the end mark, which hasMore() must consume; read() may not take
// it for an item.
void CborReader::checkUncounted() const {
    if (depth_ == 0) {
        if (pos_ > 0)
            fail("more than one message");
    } else if (pos_ < data_.size() && static_cast<unsigned char>(data_[pos_]) == 0xff) {
        fail("unexpected end of container");
    }
}

CborItem CborReader::readAfterTags() {
    // A loop rather than recursion, so a long chain of tags uses no stack. With a maxDepth of 16,
    // sixteen tags pass and the seventeenth fails.
    for (int tags = 0;; ++tags) {
        const unsigned char initial = next();
        // The top 3 bits are the major type, the low 5 the additional information: 0x82 is major
        // type 4 with 2, an array of two entries.
        const unsigned major = initial >> 5;
        const unsigned additional = initial & 0x1f;
        // Tested before the major types, so that an end mark after a tag gets its own error and
        // readArgument() does not see 31.
        if (additional == 31)
            return readIndefinite(major);
        if (major == 7)
            return readSimple(additional);
        if (major != 6)
            return readSized(major, readArgument(additional));
        // A tag only annotates the item after it.
        (void)readArgument(additional);
        if (tags >= limits_.maxDepth)
            fail("too many tags");
    }
}

CborItem CborReader::readIndefinite(unsigned major) {
    // Strings of indefinite length come in chunks, which a single view into the input could not
    // cover.
    if (major != 4 && major != 5)
        fail(major == 7 ? "unexpected end of container" : "indefinite-length item");
    CborItem item;
    item.type = major == 4 ? CborType::Array : CborType::Map;
    item.indefinite = true;
    enter(0, true);
    return item;
}

CborItem CborReader::readSimple(unsigned additional) {
    CborItem item;
    switch (additional) {
    case 20:
        item.type = CborType::False;
        return item;
    case 21:
        item.type = CborType::True;
        return item;
    case 22:
        item.type = CborType::Null;
        return item;
    case 23:
        item.type = CborType::Undefined;
        return item;
    case 25:
        item.real = halfToDouble(static_cast<quint16>(readArgument(25)));
        break;
    case 26: {
        const auto bits = static_cast<quint32>(readArgument(26));
        float single;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&single, &bits, sizeof single);
        item.real = single;
        break;
    }
    case 27: {
        const quint64 bits = readArgument(27);
        std::memcpy(&item.real, &bits, sizeof item.real);
        break;
    }
    default:
        fail("unsupported simple value");
    }
    item.type = CborType::Float;
    return item;
}

CborItem CborReader::readSized(unsigned major, quint64 argument) {
    // Taken after the argument has been read, so it counts the bytes that follow the item's head.
    const auto left = static_cast<quint64>(data_.size() - pos_);
    CborItem item;
    item.value = argument;
    switch (major) {
    case 0:
        item.type = CborType::Unsigned;
        return item;
    case 1:
        item.type = CborType::Negative;
        return item;
    case 2:
    case 3:
        // Compared as quint64 before any conversion, so the casts to qsizetype below cannot
        // overflow.
        if (argument > left)
            fail("string longer than the message");
        if (argument > static_cast<quint64>(limits_.maxStringLength))
            fail("string too long");
        item.type = major == 2 ? CborType::Bytes : CborType::Text;
        item.bytes = data_.sliced(pos_, static_cast<qsizetype>(argument));
        // Two byte strings that decode to the same replacement characters must never be taken
        // for the same text: text that is not UTF-8 is malformed (RFC 8949, section 3.1).
        if (major == 3 && !isValidUtf8(item.bytes))
            fail("text is not valid UTF-8");
        // Moved on after the checks, so their errors give the position where the string starts.
        pos_ += static_cast<qsizetype>(argument);
        return item;
    case 4:
        // Every entry takes at least one byte: a count beyond the bytes left is a lie.
        if (argument > left)
            fail("array longer than the message");
        item.type = CborType::Array;
        enter(argument, false);
        return item;
    default:
        // A pair takes at least two bytes, so 10 bytes left allow 5 pairs. The test also keeps the
        // doubling below from overflowing. The level counts keys and values separately, 10 here,
        // while item.value stays the number of pairs.
        if (argument > left / 2)
            fail("map longer than the message");
        item.type = CborType::Map;
        enter(argument * 2, false);
        return item;
    }
}

bool CborReader::hasMoreIndefinite() {
    if (depth_ == 0)
        fail("no open container");
    if (pos_ >= data_.size())
        fail("truncated");
    if (static_cast<unsigned char>(data_[pos_]) != 0xff)
        return true;
    // Consumes the end mark and closes the container in one step.
    ++pos_;
    --depth_;
    return false;
}

void CborReader::skip() {
    (void)readWhole();
}

// Walks nested containers by depth instead of recursing. For [1, [2]] the depth goes from 0 to 1
// and 2, and each false from hasMore() takes it down one until it is back at base.
CborItem CborReader::readWhole() {
    const int base = depth_;
    const CborItem item = read();
    while (depth_ > base) {
        if (hasMore())
            read();
    }
    return item;
}

QByteArrayView CborReader::takeLastItem() {
    Level& outer = levels_[0];
    if (depth_ != 1 || outer.indefinite || outer.remaining != 1)
        return {};
    // Counts the entry as read, so the next hasMore() returns false and closes the container.
    outer.remaining = 0;
    const QByteArrayView rest = data_.sliced(pos_);
    pos_ = data_.size();
    return rest;
}

qint64 CborReader::readInteger() {
    const CborItem item = read();
    if (item.type == CborType::Unsigned &&
        item.value <= quint64(std::numeric_limits<qint64>::max()))
        return static_cast<qint64>(item.value);
    // The limit is the same as for positive numbers: n = 499 gives -500, and the largest allowed n
    // gives exactly the smallest qint64, without overflow.
    if (item.type == CborType::Negative &&
        item.value <= quint64(std::numeric_limits<qint64>::max()))
        return -1 - static_cast<qint64>(item.value);
    wrongType("integer");
}

QByteArrayView CborReader::readTextUtf8() {
    const CborItem item = read();
    if (item.type != CborType::Text)
        wrongType("text");
    return item.bytes;
}

QString CborReader::readText() {
    return QString::fromUtf8(readTextUtf8());
}

void CborReader::enterMap() {
    if (read().type != CborType::Map)
        wrongType("map");
}

void CborReader::enterArray() {
    if (read().type != CborType::Array)
        wrongType("array");
}

// Calls itself for nested values; the depth limit in enter() bounds that recursion.
QVariant CborReader::readVariant() {
    const CborItem item = read();
    switch (item.type) {
    case CborType::Unsigned:
        if (item.value <= quint64(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(item.value);
        return item.value;
    case CborType::Negative:
        if (item.value <= quint64(std::numeric_limits<qint64>::max()))
            return -1 - static_cast<qint64>(item.value);
        fail("integer out of range");
    case CborType::Bytes:
        return item.bytes.toByteArray();
    case CborType::Text:
        return QString::fromUtf8(item.bytes);
    case CborType::False:
        return false;
    case CborType::True:
        return true;
    case CborType::Null:
        // Holds a null pointer value, which keeps null apart from undefined, an invalid QVariant.
        return QVariant::fromValue(nullptr);
    case CborType::Undefined:
        return QVariant();
    case CborType::Float:
        return item.real;
    case CborType::Array: {
        // A QVariant is much larger than the one byte an entry may take, hence the cap on the
        // reservation: a count of a million reserves 4096 places, and the list grows as entries
        // are really read.
        QVariantList list;
        // The count has been checked against the bytes left; entries take real bytes.
        list.reserve(static_cast<qsizetype>(std::min<quint64>(item.value, 4096)));
        while (hasMore())
            list.append(readVariant());
        return list;
    }
    case CborType::Map: {
        QVariantMap map;
        while (hasMore()) {
            const CborItem key = read();
            if (key.type != CborType::Text)
                wrongType("text key");
            // The key's view points into the input and stays good while the value is read. For a
            // repeated key the later value replaces the earlier one. An indefinite map that ends
            // after a key fails in this nested read.
            map.insert(QString::fromUtf8(key.bytes), readVariant());
        }
        return map;
    }
    }
    fail("unknown item");
}

} // namespace remote
