#include "engine/postgres/binary_values.h"

#include "engine/postgres/number_text.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <endian.h>
#include <limits>

namespace engine::postgres {
namespace {

// Word is an unsigned type of 2, 4 or 8 bytes. memcpy is used because value may lie at an address
// that is not aligned for Word.
template <typename Word> Word bigEndian(const char* value) {
    Word word;
    std::memcpy(&word, value, sizeof word);
    if constexpr (sizeof(Word) == 2)
        return be16toh(word);
    else if constexpr (sizeof(Word) == 4)
        return be32toh(word);
    else
        return be64toh(word);
}

constexpr qint64 kMicrosecondsPerDay = 86400LL * 1000000;
// Days from 1970-01-01 to 2000-01-01, PostgreSQL's epoch for dates and timestamps.
constexpr qint64 kEpochDays = 10957;

// The two digits of each number from 0 to 99, "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes a text into a buffer of 64 bytes, which every text here fits in.
struct Writer {
    char* at;
    // A number that is not negative, with at least width digits.
    void number(qint64 value, int width) {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count < width)
            digits[count++] = '0';
        while (count > 0)
            *at++ = digits[--count];
    }
    // A number from 0 to 99 in two digits: months, days, hours, minutes and seconds, which every
    // date and time of a result writes.
    void twoDigits(qint64 value) {
        std::memcpy(at, &kDigitPairs[static_cast<size_t>(2 * value)], 2);
        at += 2;
    }
    void year(qint64 value) {
        if (value > 9999) {
            number(value, 4);
            return;
        }
        twoDigits(value / 100);
        twoDigits(value % 100);
    }
    void put(char c) { *at++ = c; }
    void put(const char* text) { at = stpcpy(at, text); }
};

// The proleptic Gregorian date of a day counted from 1970-01-01, year 0 being 1 BC.
void writeDate(Writer& out, qint64 days) {
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
    const qint64 day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const qint64 month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.year(year > 0 ? year : 1 - year);
    out.put('-');
    out.twoDigits(month);
    out.put('-');
    out.twoDigits(day);
}

// hh:mm:ss and the fraction of the second without its trailing zeros, as PostgreSQL writes it
// (hh up to 24, for time '24:00:00').
void writeTime(Writer& out, qint64 microseconds) {
    const qint64 seconds = microseconds / 1000000;
    out.twoDigits(seconds / 3600);
    out.put(':');
    out.twoDigits(seconds / 60 % 60);
    out.put(':');
    out.twoDigits(seconds % 60);
    if (qint64 fraction = microseconds % 1000000) {
        int digits = 6;
        for (; fraction % 10 == 0; fraction /= 10)
            --digits;
        out.put('.');
        out.number(fraction, digits);
    }
}

bool isBeforeChrist(qint64 daysFrom1970) {
    return daysFrom1970 < -719162; // 0001-01-01
}

void appendText(RowBuffer& rows, const char* begin, const char* end) {
    rows.appendBytes(ValueView::Kind::Text, begin, end - begin);
}

void appendDate(RowBuffer& rows, qint32 days) {
    char text[64];
    Writer out{text};
    // The two extreme values are PostgreSQL's infinities and not days, so they are sorted out
    // before any date arithmetic.
    if (days == std::numeric_limits<qint32>::max())
        out.put("infinity");
    else if (days == std::numeric_limits<qint32>::min())
        out.put("-infinity");
    else {
        // kEpochDays is a qint64, so the sum is computed in 64 bits and cannot overflow near the
        // ends of qint32.
        writeDate(out, kEpochDays + days);
        if (isBeforeChrist(kEpochDays + days))
            out.put(" BC");
    }
    appendText(rows, text, out.at);
}

void appendTime(RowBuffer& rows, qint64 microseconds) {
    char text[64];
    Writer out{text};
    writeTime(out, microseconds);
    appendText(rows, text, out.at);
}

void appendTimestamp(RowBuffer& rows, qint64 microseconds) {
    char text[64];
    Writer out{text};
    if (microseconds == std::numeric_limits<qint64>::max())
        out.put("infinity");
    else if (microseconds == std::numeric_limits<qint64>::min())
        out.put("-infinity");
    else {
        qint64 days = microseconds / kMicrosecondsPerDay;
        qint64 timeOfDay = microseconds % kMicrosecondsPerDay;
        // Before 2000 the remainder can be negative. For -1 microsecond, days 0 and time -1 become
        // day -1 and 86399999999, which is 1999-12-31 23:59:59.999999.
        if (timeOfDay < 0) {
            --days;
            timeOfDay += kMicrosecondsPerDay;
        }
        writeDate(out, kEpochDays + days);
        out.put(" ");
        writeTime(out, timeOfDay);
        if (isBeforeChrist(kEpochDays + days))
            out.put(" BC");
    }
    appendText(rows, text, out.at);
}

// A numeric's binary form: its count of base-10000 digits, the weight of the first (the power of
// 10000 it stands for), its sign, its count of decimal digits after the point, then the digits.
constexpr int kNumericHeader = 8;
constexpr quint16 kNumericNegative = 0x4000;
constexpr quint16 kNumericNaN = 0xC000;
constexpr quint16 kNumericInfinity = 0xD000;
constexpr quint16 kNumericNegativeInfinity = 0xF000;

// The numeric written as PostgreSQL writes it in text: every digit of the integer part, and
// exactly its scale of digits after the point. Throws EngineError for a value that is cut short.
void writeNumeric(const char* value, int length, QVarLengthArray<char, 128>& text) {
    const int count =
        length >= kNumericHeader ? static_cast<qint16>(bigEndian<quint16>(value)) : -1;
    if (count < 0 || length < kNumericHeader + 2 * count)
        throw EngineError(ErrorCode::StatementFailed,
                          QStringLiteral("PostgreSQL sent a numeric value that is cut short."));
    const int weight = static_cast<qint16>(bigEndian<quint16>(value + 2));
    const quint16 sign = bigEndian<quint16>(value + 4);
    const int scale = static_cast<qint16>(bigEndian<quint16>(value + 6)) & 0x3FFF;
    const auto put = [&text](const char* word) { text.append(word, qsizetype(std::strlen(word))); };
    if (sign == kNumericNaN)
        return put("NaN");
    if (sign == kNumericInfinity)
        return put("Infinity");
    if (sign == kNumericNegativeInfinity)
        return put("-Infinity");
    const auto digit = [&](int d) {
        return d >= 0 && d < count ? bigEndian<quint16>(value + kNumericHeader + 2 * d) : 0;
    };
    text.reserve(4 * (std::max(weight, 0) + 1) + scale + 8);
    if (sign == kNumericNegative)
        text.append('-');
    char room[64];
    if (weight < 0)
        text.append('0');
    for (int d = 0; d <= weight; ++d) {
        Writer out{room};
        out.number(digit(d), d == 0 ? 1 : 4);
        text.append(room, out.at - room);
    }
    if (scale == 0)
        return;
    text.append('.');
    const qsizetype point = text.size();
    for (int d = weight + 1; text.size() - point < scale; ++d) {
        Writer out{room};
        out.number(digit(d), 4);
        text.append(room, out.at - room);
    }
    text.resize(point + scale);
}

void appendNumeric(RowBuffer& rows, const char* value, int length) {
    QVarLengthArray<char, 128> text;
    writeNumeric(value, length, text);
    rows.appendFloat(numberInText<double>(text.constData(), text.size()));
}

} // namespace

// PostgreSQL's type oids (pg_type.dat). float4 stays text: its text is the value the embedded
// engine's readers expect (0.1 for a float4 0.1, not its widened double). A numeric is read from
// the decimal text of its binary form, as from the text that the server would send.
std::optional<BinaryForm> binaryFormOf(Oid type) {
    switch (type) {
    case 16: // bool
        return BinaryForm::Boolean;
    case 21: // int2
        return BinaryForm::Int2;
    case 23: // int4
        return BinaryForm::Int4;
    case 26: // oid
        return BinaryForm::UInt4;
    case 20: // int8
        return BinaryForm::Int8;
    case 701: // float8
        return BinaryForm::Float8;
    case 1700:
        return BinaryForm::Numeric;
    case 17: // bytea
        return BinaryForm::Blob;
    case 19:   // name
    case 25:   // text
    case 1042: // char(n)
    case 1043: // varchar(n)
        return BinaryForm::Text;
    case 1082:
        return BinaryForm::Date;
    case 1083:
        return BinaryForm::Time;
    case 1114:
        return BinaryForm::Timestamp;
    default:
        return std::nullopt;
    }
}

void appendBinary(RowBuffer& rows, BinaryForm form, const char* value, int length) {
    switch (form) {
    case BinaryForm::Boolean:
        rows.appendInteger(value[0] != 0 ? 1 : 0);
        break;
    case BinaryForm::Int2:
        rows.appendInteger(static_cast<qint16>(bigEndian<quint16>(value)));
        break;
    case BinaryForm::Int4:
        rows.appendInteger(static_cast<qint32>(bigEndian<quint32>(value)));
        break;
    case BinaryForm::UInt4:
        rows.appendInteger(bigEndian<quint32>(value));
        break;
    case BinaryForm::Int8:
        rows.appendInteger(static_cast<qint64>(bigEndian<quint64>(value)));
        break;
    case BinaryForm::Float8:
        rows.appendFloat(std::bit_cast<double>(bigEndian<quint64>(value)));
        break;
    case BinaryForm::Numeric:
        appendNumeric(rows, value, length);
        break;
    case BinaryForm::Text:
        rows.appendBytes(ValueView::Kind::Text, value, length);
        break;
    case BinaryForm::Blob:
        rows.appendBytes(ValueView::Kind::Blob, value, length);
        break;
    case BinaryForm::Date:
        appendDate(rows, static_cast<qint32>(bigEndian<quint32>(value)));
        break;
    case BinaryForm::Time:
        appendTime(rows, static_cast<qint64>(bigEndian<quint64>(value)));
        break;
    case BinaryForm::Timestamp:
        appendTimestamp(rows, static_cast<qint64>(bigEndian<quint64>(value)));
        break;
    }
}

} // namespace engine::postgres
