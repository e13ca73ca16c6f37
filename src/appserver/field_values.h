// The values of a dataset's fields in the one form that docs/protocol.md gives each field type,
// whatever form the engine holds them in (SQLite keeps any value in any column), and a client's
// values in the form the table keeps them in. Any thread.
//
// A stored value becomes a value of its field's type when it converts without guessing:
//   integer   integers; floats without a fraction; text that reads as such a number
//   float     integers and floats; text that reads as a finite number
//   text      text; integers and floats as their shortest decimal text; bytes that are UTF-8
//   datetime  text "yyyy-MM-dd", "yyyy-MM-dd HH:mm" or "yyyy-MM-dd HH:mm:ss" with any fraction of
//             a second, "T" or a blank between date and time, naming a real date and time;
//             served as "yyyy-MM-dd HH:mm:ss", with ".zzz" when the milliseconds are not 0 (finer
//             fractions cut off)
//   boolean   numbers: 0 is false, any other is true; text "true" or "false" in any case, or text
//             that reads as a number
//   blob      bytes; text as its UTF-8 bytes
// Any other value does not fit (a number in a datetime field: seconds or days since when?) and
// is served as null.
#pragma once

#include "engine/field.h"
#include "remote/data_packet.h"
#include "remote/reply.h"

#include <QVariant>
#include <array>

namespace appserver {

// Room for the text that a conversion makes: "yyyy-MM-dd HH:mm:ss.zzz", or the shortest decimal
// form of a number.
using TextRoom = std::array<char, 32>;

// A value in the wire form of its field's type.
struct FieldValue {
    enum class Kind { Null, Integer, Float, Boolean, Text, Bytes };
    Kind kind = Kind::Null;
    qint64 integer = 0; // Integer; Boolean: 1 for true, 0 for false
    double real = 0;    // Float
    // Text and Bytes: in the engine's value or in the TextRoom of the conversion.
    QByteArrayView bytes;
};

// The engine's value as a value of the field's type; null when it does not fit. The result may
// point into value and into room.
FieldValue fieldValue(remote::FieldType type, const engine::ValueView& value, TextRoom& room);
void writeFieldValue(remote::DataPacketWriter& packet, const FieldValue& value);

// Writes an engine value into a packet in the wire form of one field type, as fieldValue() and
// writeFieldValue() would. Chosen once for each field of a result, so that its rows are written
// without asking each value's field type, and a value the engine holds in the field's own form
// goes straight from the engine's row into the packet.
using ValueWriter = void (*)(remote::DataPacketWriter& packet, const engine::ValueView& value);
ValueWriter valueWriter(remote::FieldType type);
QVariant toVariant(const FieldValue& value);

// A client's value for a field as the table is to keep it: a datetime as its text in the form
// above, a boolean as 1 or 0, every other type in its wire form; null and "not assigned" stay as
// they are, true and false count as 1 and 0. Throws os::Error when the value does not fit the
// field's type.
QVariant storedValue(const remote::PacketField& field, const QVariant& value);

} // namespace appserver
