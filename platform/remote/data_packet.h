// Data packets and deltas as values (docs/protocol.md, "Data packets"): the field list with its
// provider flags and origin, the rows, and the changes a client sends back. Any thread.
#pragma once

#include "remote/cbor_writer.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace remote {

enum class FieldType { Integer, Float, Text, DateTime, Boolean, Blob, Currency, Bcd };

// The provider flags of a field, as bits.
namespace ProviderFlag {
constexpr quint32 InUpdate = 1; // the field is written by INSERT and UPDATE
constexpr quint32 InWhere = 2;  // the field locates the row when every field does
constexpr quint32 InKey = 4;    // the field is part of the key that locates the row
constexpr quint32 Hidden = 8;   // the field is not shown to the user
} // namespace ProviderFlag

struct PacketField {
    QString name;
    FieldType type = FieldType::Text;
    // Bytes for numbers, the declared length of text and blobs (0: unbounded).
    int size = 0;
    // Of a bcd field: the digits in all and after the point (on the wire only for it).
    int precision = 0;
    int scale = 0;
    quint32 flags = ProviderFlag::InUpdate | ProviderFlag::InWhere;
    bool required = false;
    // Where the value comes from; empty for a computed column.
    QString originTable;
    QString originColumn;

    bool operator==(const PacketField&) const = default;
};

QString fieldTypeName(FieldType type);
std::optional<FieldType> fieldTypeNamed(QStringView name);

// The field list as it goes on the wire.
void writeFields(CborWriter& writer, const QList<PacketField>& fields);
// A data packet as it goes on the wire, up to its rows: the map with its fields and whether the
// provider has more, and the header of rowCount rows, which the caller writes next.
void writePacketHead(CborWriter& writer, const QList<PacketField>& fields, bool more,
                     qint64 rowCount);
QVariant fieldsToVariant(const QList<PacketField>& fields);
// Throws os::Error "Invalid data packet: ..." for a malformed list.
QList<PacketField> fieldsFromVariant(const QVariant& value);

struct DataPacket {
    QList<PacketField> fields;
    QList<QVariantList> rows;
    // The provider has rows beyond this packet.
    bool more = false;
};

QVariant toVariant(const DataPacket& packet);
// Throws os::Error "Invalid data packet: ..." when the value is no data packet.
DataPacket dataPacketFromVariant(const QVariant& value);

enum class UpdateStatus { Unmodified = 0, Modified = 1, Inserted = 2, Deleted = 3 };

// One changed record. oldValues: the row as the client read it (not for an insertion);
// newValues: the row as it is to be (not for a deletion), an invalid QVariant for a field that
// did not change.
struct DeltaRecord {
    UpdateStatus status = UpdateStatus::Modified;
    QVariantList oldValues;
    QVariantList newValues;
};

struct Delta {
    QList<PacketField> fields;
    QList<DeltaRecord> records;
};

QVariant toVariant(const Delta& delta);
// Throws os::Error "Invalid delta: ..." when the value is no delta.
Delta deltaFromVariant(const QVariant& value);

} // namespace remote
