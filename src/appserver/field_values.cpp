#include "appserver/field_values.h"

#include "os/error.h"
#include "remote/utf8.h"

#include <QDate>
#include <charconv>
#include <cmath>
#include <optional>

namespace appserver {
namespace {

using Kind = FieldValue::Kind;
using engine::ValueView;

FieldValue integerValue(qint64 number) {
    return {Kind::Integer, number, 0, {}};
}

FieldValue floatValue(double number) {
    return {Kind::Float, 0, number, {}};
}

FieldValue booleanValue(bool truth) {
    return {Kind::Boolean, truth ? 1 : 0, 0, {}};
}

FieldValue bytesValue(Kind kind, QByteArrayView bytes) {
    return {kind, 0, 0, bytes};
}

// Gives 3 for 3.0 and nothing for 3.5, so a fraction is never rounded away.
std::optional<qint64> wholeNumber(double number) {
    // 2^63 is the first double beyond the range of qint64.
    constexpr double kLimit = 9223372036854775808.0;
    // The lower bound is inclusive because -2^63 is itself a qint64, while 2^63 is not. The cast
    // below is undefined outside this range, so the check must come first.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -kLimit ||
        number >= kLimit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The whole text read as a finite number: no blanks, no "+", no hexadecimal.
std::optional<double> numberIn(QByteArrayView text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
    // from_chars stops at the first character it cannot use and also reads "inf" and "nan". The
    // end check refuses "12abc", the finite check the other two.
    if (error != std::errc() || end != text.end() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// Reads as an integer first, because a double would turn "9007199254740993" into ...992. Only text
// that fails this goes through a double: "1e3" gives 1000, "5.0" gives 5, "5.5" nothing.
std::optional<qint64> integerIn(QByteArrayView text) {
    qint64 number = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
    if (error == std::errc() && end == text.end())
        return number;
    const std::optional<double> real = numberIn(text);
    return real ? wholeNumber(*real) : std::nullopt;
}

// The result points into room and is overwritten by the next conversion that uses it. The longest
// qint64 takes 20 characters and the shortest form of a double at most 24, so 32 are enough.
template <typename Number> FieldValue numberText(Number number, TextRoom& room) {
    const auto [end, error] = std::to_chars(room.begin(), room.end(), number);
    if (error != std::errc())
        return {};
    return bytesValue(Kind::Text, QByteArrayView(room.data(), end - room.data()));
}

// Reads "yyyy-MM-dd[( |T)HH:mm[:ss[.f...]]]" and writes it into room in the served form.
class DateTimeText {
public:
    explicit DateTimeText(QByteArrayView text)
        : text_(text) {}

    // Parses from left to right, then writes the parts afresh, so missing ones become zeros:
    // "2024-03-05" is served as "2024-03-05 00:00:00" and "2024-03-05T07:08:09.5" as "2024-03-05
    // 07:08:09.500".
    std::optional<QByteArrayView> servedForm(TextRoom& room) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
        if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') ||
            !digits(2, day))
            return std::nullopt;
        if (!atEnd()) {
            // expect moves on only when the character matches, so trying the blank first leaves
            // the "T" in place. A date followed by a separator must have at least hours and
            // minutes.
            if (!(expect(' ') || expect('T')) || !digits(2, hour) || !expect(':') ||
                !digits(2, minute))
                return std::nullopt;
            if (!atEnd() && (!expect(':') || !digits(2, second)))
                return std::nullopt;
            if (!atEnd() && (!expect('.') || !fraction(millis)))
                return std::nullopt;
        }
        // Anything left over, such as a zone suffix "Z", makes the text unfit. The date check
        // knows month lengths and leap years, so 2023-02-29 is refused, as are hour 24 and second
        // 60.
        if (!atEnd() || !QDate::isValid(year, month, day) || hour > 23 || minute > 59 ||
            second > 59)
            return std::nullopt;
        char* at = room.data();
        at = put(at, year, 4, '-');
        at = put(at, month, 2, '-');
        at = put(at, day, 2, ' ');
        at = put(at, hour, 2, ':');
        at = put(at, minute, 2, ':');
        at = put(at, second, 2, millis ? '.' : '\0');
        if (millis)
            at = put(at, millis, 3, '\0');
        // Each put also writes the character after its number; the closing '\0' is taken off again
        // here, which leaves 19 characters, or 23 with milliseconds.
        return QByteArrayView(room.data(), at - room.data() - 1);
    }

private:
    bool atEnd() const { return pos_ == text_.size(); }
    bool expect(char c) {
        if (atEnd() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // After a failure the position may have moved part of the way, so the caller must give up
    // rather than try another form.
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i, ++pos_) {
            if (atEnd() || !isDigit(text_[pos_]))
                return false;
            value = value * 10 + (text_[pos_] - '0');
        }
        return true;
    }
    // At least one digit; the first three are the milliseconds, any further are cut off.
    bool fraction(int& millis) {
        const qsizetype start = pos_;
        millis = 0;
        for (; !atEnd() && isDigit(text_[pos_]); ++pos_) {
            if (pos_ - start < 3)
                millis = millis * 10 + (text_[pos_] - '0');
        }
        // Short fractions are scaled up to milliseconds: ".5" reads as 5, then becomes 500.
        // ".1239" stays at 123, and a lone "." has no digit and fails.
        for (qsizetype n = pos_ - start; n < 3; ++n)
            millis *= 10;
        return pos_ > start;
    }
    // Writes value with width digits and then after (the last '\0' marks the end).
    static char* put(char* at, int value, int width, char after) {
        // Filled from the right with leading zeros, so 7 in width 2 becomes "07". The pointer
        // returned is just past the separator, where the next part goes.
        for (int i = width - 1; i >= 0; --i, value /= 10)
            at[i] = static_cast<char>('0' + value % 10);
        at[width] = after;
        return at + width + 1;
    }

    QByteArrayView text_;
    qsizetype pos_ = 0;
};

// Null and blob views match no branch and leave number empty, which gives the Null kind.
FieldValue asInteger(const ValueView& v) {
    std::optional<qint64> number;
    if (v.kind == ValueView::Kind::Integer)
        number = v.integer;
    else if (v.kind == ValueView::Kind::Float)
        number = wholeNumber(v.real);
    else if (v.kind == ValueView::Kind::Text)
        number = integerIn(v.bytes);
    return number ? integerValue(*number) : FieldValue{};
}

// Integers beyond 2^53 may be rounded to the nearest double.
FieldValue asFloat(const ValueView& v) {
    std::optional<double> number;
    if (v.kind == ValueView::Kind::Integer)
        number = static_cast<double>(v.integer);
    else if (v.kind == ValueView::Kind::Float)
        number = v.real;
    else if (v.kind == ValueView::Kind::Text)
        number = numberIn(v.bytes);
    return number ? floatValue(*number) : FieldValue{};
}

// Numbers are written into room, while text and blobs keep pointing into the engine's value.
FieldValue asText(const ValueView& v, TextRoom& room) {
    switch (v.kind) {
    case ValueView::Kind::Integer:
        return numberText(v.integer, room);
    case ValueView::Kind::Float:
        return numberText(v.real, room);
    case ValueView::Kind::Text:
    case ValueView::Kind::Blob:
        // SQLite keeps text as it was given; a text string on the wire must be UTF-8.
        return remote::isValidUtf8(v.bytes) ? bytesValue(Kind::Text, v.bytes) : FieldValue{};
    case ValueView::Kind::Null:
        break;
    }
    return {};
}

FieldValue asDateTime(const ValueView& v, TextRoom& room) {
    if (v.kind != ValueView::Kind::Text)
        return {};
    const std::optional<QByteArrayView> served = DateTimeText(v.bytes).servedForm(room);
    return served ? bytesValue(Kind::Text, *served) : FieldValue{};
}

// The words are tried before numbers: "TRUE" is true, "0.0" false, "2" true, and "yes" is neither
// and becomes null.
FieldValue asBoolean(const ValueView& v) {
    if (v.kind == ValueView::Kind::Integer)
        return booleanValue(v.integer != 0);
    if (v.kind == ValueView::Kind::Float)
        return booleanValue(v.real != 0);
    if (v.kind != ValueView::Kind::Text)
        return {};
    if (v.bytes.compare("true", Qt::CaseInsensitive) == 0)
        return booleanValue(true);
    if (v.bytes.compare("false", Qt::CaseInsensitive) == 0)
        return booleanValue(false);
    const std::optional<double> number = numberIn(v.bytes);
    return number ? booleanValue(*number != 0) : FieldValue{};
}

FieldValue asBlob(const ValueView& v) {
    if (v.kind == ValueView::Kind::Blob || v.kind == ValueView::Kind::Text)
        return bytesValue(Kind::Bytes, v.bytes);
    return {};
}

// A client's value as the engine would hand it out; holder keeps the bytes of text.
std::optional<ValueView> viewOf(const QVariant& value, QByteArray& holder) {
    ValueView v;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
        v.kind = ValueView::Kind::Integer;
        v.integer = value.toLongLong();
        return v;
    // Taken as a double, 2^63 fails the range check for an integer field but still fits a float
    // field.
    case QMetaType::ULongLong: // above the range of qint64
    case QMetaType::Double:
        v.kind = ValueView::Kind::Float;
        v.real = value.toDouble();
        return v;
    case QMetaType::QString:
        holder = value.toString().toUtf8();
        v.kind = ValueView::Kind::Text;
        v.bytes = holder;
        return v;
    case QMetaType::QByteArray:
        holder = value.toByteArray();
        v.kind = ValueView::Kind::Blob;
        v.bytes = holder;
        return v;
    // Other variant types, such as lists or QDateTime, have no engine form; storedValue reports
    // them as values that do not fit.
    default:
        return std::nullopt;
    }
}

} // namespace

FieldValue fieldValue(remote::FieldType type, const engine::ValueView& value, TextRoom& room) {
    switch (type) {
    case remote::FieldType::Integer:
        return asInteger(value);
    case remote::FieldType::Float:
    case remote::FieldType::Currency:
    case remote::FieldType::Bcd:
        return asFloat(value);
    case remote::FieldType::Text:
        return asText(value, room);
    case remote::FieldType::DateTime:
        return asDateTime(value, room);
    case remote::FieldType::Boolean:
        return asBoolean(value);
    case remote::FieldType::Blob:
        return asBlob(value);
    }
    return {};
}

void writeFieldValue(remote::DataPacketWriter& packet, const FieldValue& value) {
    switch (value.kind) {
    case Kind::Null:
        packet.null();
        return;
    case Kind::Integer:
        packet.integer(value.integer);
        return;
    case Kind::Float:
        packet.real(value.real);
        return;
    case Kind::Boolean:
        packet.boolean(value.integer != 0);
        return;
    case Kind::Text:
        packet.textUtf8(value.bytes);
        return;
    case Kind::Bytes:
        packet.bytes(value.bytes);
        return;
    }
}

namespace {

// The value in the form the engine holds it when that is its field's wire form, else through the
// conversion.
template <remote::FieldType Type>
void writeAs(remote::DataPacketWriter& packet, const ValueView& value) {
    using remote::FieldType;
    if constexpr (Type == FieldType::Integer) {
        if (value.kind == ValueView::Kind::Integer)
            return packet.integer(value.integer);
    } else if constexpr (Type == FieldType::Float || Type == FieldType::Currency ||
                         Type == FieldType::Bcd) {
        if (value.kind == ValueView::Kind::Float)
            return packet.real(value.real);
    } else if constexpr (Type == FieldType::Text) {
        // SQLite keeps text as it was given; a text string on the wire must be UTF-8.
        if (value.kind == ValueView::Kind::Text && remote::isValidUtf8(value.bytes))
            return packet.textUtf8(value.bytes);
    } else if constexpr (Type == FieldType::Boolean) {
        if (value.kind == ValueView::Kind::Integer)
            return packet.boolean(value.integer != 0);
    } else if constexpr (Type == FieldType::Blob) {
        if (value.kind == ValueView::Kind::Blob)
            return packet.bytes(value.bytes);
    }
    if (value.kind == ValueView::Kind::Null)
        return packet.null();
    TextRoom room;
    writeFieldValue(packet, fieldValue(Type, value, room));
}

} // namespace

ValueWriter valueWriter(remote::FieldType type) {
    using remote::FieldType;
    switch (type) {
    case FieldType::Integer:
        return writeAs<FieldType::Integer>;
    case FieldType::Float:
        return writeAs<FieldType::Float>;
    case FieldType::Text:
        return writeAs<FieldType::Text>;
    case FieldType::DateTime:
        return writeAs<FieldType::DateTime>;
    case FieldType::Boolean:
        return writeAs<FieldType::Boolean>;
    case FieldType::Blob:
        return writeAs<FieldType::Blob>;
    case FieldType::Currency:
        return writeAs<FieldType::Currency>;
    case FieldType::Bcd:
        return writeAs<FieldType::Bcd>;
    }
    return writeAs<FieldType::Text>;
}

// Text and bytes are copied, so the variant stays valid after the text buffer and the engine's
// value are gone.
QVariant toVariant(const FieldValue& value) {
    switch (value.kind) {
    case Kind::Null:
        break;
    case Kind::Integer:
        return value.integer;
    case Kind::Float:
        return value.real;
    case Kind::Boolean:
        return value.integer != 0;
    case Kind::Text:
        return QString::fromUtf8(value.bytes);
    case Kind::Bytes:
        return value.bytes.toByteArray();
    }
    // A valid variant holding null, as distinct from an invalid one, which stands for "not
    // assigned".
    return QVariant::fromValue(nullptr);
}

QVariant storedValue(const remote::PacketField& field, const QVariant& value) {
    // Nulls leave here, so a Null kind further down can only mean a failed conversion.
    if (!value.isValid() || value.isNull())
        return value;
    // Both must live until the return, since the converted value may point into either of them.
    QByteArray holder;
    TextRoom room;
    const std::optional<ValueView> view = viewOf(value, holder);
    const FieldValue converted = view ? fieldValue(field.type, *view, room) : FieldValue{};
    if (converted.kind == Kind::Null)
        throw os::Error(QStringLiteral("Field '%1' of type %2 cannot hold the value %3")
                            .arg(field.name, remote::fieldTypeName(field.type),
                                 value.typeId() == QMetaType::QString
                                     ? u'\'' + value.toString() + u'\''
                                     : value.toString()));
    // The engine has no boolean: a table keeps true and false as 1 and 0.
    if (converted.kind == Kind::Boolean)
        return converted.integer;
    return toVariant(converted);
}

} // namespace appserver
