/*
 * Encodes QString text and QVariant values as CBOR, appending to the ByteBuffer that the header's
 * inline methods also write to. Text is walked twice: once to count its UTF-8 bytes, because the
 * length goes in front, and once to write them straight into the grown space. Values are
 * dispatched on their type, and lists and maps recurse into their items, so nested data comes out
 * depth first.
 */
#include "remote/cbor_writer.h"

#include "os/error.h"

#include <QDateTime>

namespace remote {

namespace {

constexpr char16_t kReplacement = 0xfffd;

bool isHighSurrogate(char16_t c) {
    return c >= 0xd800 && c < 0xdc00;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xdc00 && c < 0xe000;
}

// Bytes that text takes in UTF-8; a lone surrogate becomes U+FFFD (3 bytes).
qsizetype utf8Length(QStringView text) {
    qsizetype length = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            length += 1;
        else if (c < 0x800)
            length += 2;
        else if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(text[i + 1].unicode())) {
            // A pair is two units but one code point above U+FFFF; the extra step keeps its low
            // half from being counted again as a lone surrogate.
            length += 4;
            ++i;
        } else
            length += 3;
    }
    return length;
}

// Writes one code point in 1 to 4 bytes and returns the position after it; the space must exist
// already.
char* putCodePoint(char* at, char32_t c) {
    if (c < 0x80) {
        *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *at++ = static_cast<char>(0xc0 | (c >> 6));
        *at++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *at++ = static_cast<char>(0xe0 | (c >> 12));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *at++ = static_cast<char>(0x80 | (c & 0x3f));
    } else {
        *at++ = static_cast<char>(0xf0 | (c >> 18));
        *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *at++ = static_cast<char>(0x80 | (c & 0x3f));
    }
    return at;
}

} // namespace

void CborWriter::text(QStringView text) {
    // This count and the loop below must agree on every unit: exactly this many bytes are grown,
    // and putCodePoint checks no bound.
    const qsizetype length = utf8Length(text);
    head(3, static_cast<quint64>(length));
    char* at = out_.grow(length);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(text[i + 1].unicode())) {
            const char16_t low = text[++i].unicode();
            // For U+1F600 the units are d83d and de00: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            at = putCodePoint(at, 0x10000 + ((char32_t(c) - 0xd800) << 10) + (low - 0xdc00));
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            at = putCodePoint(at, kReplacement);
        } else {
            at = putCodePoint(at, c);
        }
    }
}

void CborWriter::variant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        undefined();
        return;
    case QMetaType::Nullptr:
        null();
        return;
    case QMetaType::Bool:
        boolean(value.toBool());
        return;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // UInt fits too: its largest value, 4294967295, stays positive in a qint64. ULong and
        // ULongLong can exceed that range and go unsigned below.
        integer(value.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        unsignedInteger(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        real(value.toDouble());
        return;
    case QMetaType::QString:
        text(value.toString());
        return;
    case QMetaType::QByteArray:
        bytes(value.toByteArray());
        return;
    case QMetaType::QDateTime:
        text(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        return;
    case QMetaType::QDate:
        text(value.toDate().toString(Qt::ISODate));
        return;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        // The count precedes the items, so a throw from a nested item leaves the header and
        // earlier items in the buffer.
        arrayHeader(static_cast<quint64>(list.size()));
        for (const QVariant& item : list)
            variant(item);
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash is converted as well, so its pairs go out in key order.
        const QVariantMap map = value.toMap();
        mapHeader(static_cast<quint64>(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text(it.key());
            variant(it.value());
        }
        return;
    }
    default:
        throw os::Error(QStringLiteral("A value of type %1 cannot be sent")
                            .arg(QString::fromLatin1(value.metaType().name())));
    }
}

} // namespace remote
