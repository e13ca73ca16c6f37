#include "remote/data_packet.h"

#include "os/error.h"

#include <array>

namespace remote {

namespace {

constexpr std::array kTypeNames{"integer", "float", "text",     "datetime",
                                "boolean", "blob",  "currency", "bcd"};

[[noreturn]] void invalidPacket(const QString& what) {
    throw os::Error(QStringLiteral("Invalid data packet: ") + what);
}

[[noreturn]] void invalidDelta(const QString& what) {
    throw os::Error(QStringLiteral("Invalid delta: ") + what);
}

QVariantMap fieldToMap(const PacketField& field) {
    QVariantMap map{{QStringLiteral("name"), field.name},
                    {QStringLiteral("type"), fieldTypeName(field.type)},
                    {QStringLiteral("size"), field.size},
                    {QStringLiteral("flags"), field.flags},
                    {QStringLiteral("required"), field.required},
                    {QStringLiteral("table"), field.originTable},
                    {QStringLiteral("column"), field.originColumn}};
    if (field.type == FieldType::Bcd) {
        map.insert(QStringLiteral("precision"), field.precision);
        map.insert(QStringLiteral("scale"), field.scale);
    }
    return map;
}

PacketField fieldFromMap(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        invalidPacket(QStringLiteral("a field is not a map"));
    const QVariantMap map = value.toMap();
    PacketField field;
    field.name = map.value(QStringLiteral("name")).toString();
    const auto type = fieldTypeNamed(map.value(QStringLiteral("type")).toString());
    if (field.name.isEmpty() || !type)
        invalidPacket(QStringLiteral("a field without name or known type"));
    field.type = *type;
    field.size = map.value(QStringLiteral("size")).toInt();
    if (field.type == FieldType::Bcd) {
        field.precision = map.value(QStringLiteral("precision")).toInt();
        field.scale = map.value(QStringLiteral("scale")).toInt();
    }
    field.flags = map.value(QStringLiteral("flags")).toUInt();
    field.required = map.value(QStringLiteral("required")).toBool();
    field.originTable = map.value(QStringLiteral("table")).toString();
    field.originColumn = map.value(QStringLiteral("column")).toString();
    return field;
}

// The caller passes invalidPacket or invalidDelta to choose the error's prefix. The function
// passed must throw, because the code after a failed check carries on as if it had passed.
QVariantList rowOf(const QVariant& value, qsizetype fieldCount, void (*invalid)(const QString&)) {
    if (value.typeId() != QMetaType::QVariantList)
        invalid(QStringLiteral("a row is not an array"));
    QVariantList row = value.toList();
    if (row.size() != fieldCount)
        invalid(QStringLiteral("a row of %1 values for %2 fields").arg(row.size()).arg(fieldCount));
    return row;
}

} // namespace

QString fieldTypeName(FieldType type) {
    return QLatin1String(kTypeNames.at(static_cast<size_t>(type)));
}

// The match is exact and case-sensitive: "text" gives FieldType::Text, "Text" gives nothing.
std::optional<FieldType> fieldTypeNamed(QStringView name) {
    for (size_t i = 0; i < kTypeNames.size(); ++i) {
        if (name == QLatin1String(kTypeNames[i]))
            return static_cast<FieldType>(i);
    }
    return std::nullopt;
}

void writeFields(CborWriter& writer, const QList<PacketField>& fields) {
    writer.arrayHeader(static_cast<quint64>(fields.size()));
    for (const PacketField& field : fields) {
        const bool bcd = field.type == FieldType::Bcd;
        writer.mapHeader(bcd ? 9 : 7);
        writer.textUtf8("name");
        writer.text(field.name);
        writer.textUtf8("type");
        writer.textUtf8(kTypeNames.at(static_cast<size_t>(field.type)));
        writer.textUtf8("size");
        writer.integer(field.size);
        writer.textUtf8("flags");
        writer.unsignedInteger(field.flags);
        writer.textUtf8("required");
        writer.boolean(field.required);
        writer.textUtf8("table");
        writer.text(field.originTable);
        writer.textUtf8("column");
        writer.text(field.originColumn);
        if (bcd) {
            writer.textUtf8("precision");
            writer.integer(field.precision);
            writer.textUtf8("scale");
            writer.integer(field.scale);
        }
    }
}

void writePacketHead(CborWriter& writer, const QList<PacketField>& fields, bool more,
                     qint64 rowCount) {
    writer.mapHeader(3);
    writer.textUtf8("fields");
    writeFields(writer, fields);
    writer.textUtf8("more");
    writer.boolean(more);
    // The rows last, so that a client reaches them without reading past them first.
    writer.textUtf8("rows");
    // The caller must write exactly rowCount rows. A negative count would turn into a huge
    // unsigned one.
    writer.arrayHeader(static_cast<quint64>(rowCount));
}

QVariant fieldsToVariant(const QList<PacketField>& fields) {
    QVariantList list;
    for (const PacketField& field : fields)
        list.append(fieldToMap(field));
    return list;
}

QList<PacketField> fieldsFromVariant(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList)
        invalidPacket(QStringLiteral("no field list"));
    QList<PacketField> fields;
    for (const QVariant& field : value.toList())
        fields.append(fieldFromMap(field));
    return fields;
}

QVariant toVariant(const DataPacket& packet) {
    QVariantList rows;
    // Each row is wrapped in a QVariant, since appending a bare QVariantList would splice in its
    // values: two rows of 3 would become 6 loose values.
    for (const QVariantList& row : packet.rows)
        rows.append(QVariant(row));
    return QVariantMap{{QStringLiteral("fields"), fieldsToVariant(packet.fields)},
                       {QStringLiteral("rows"), rows},
                       {QStringLiteral("more"), packet.more}};
}

DataPacket dataPacketFromVariant(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        invalidPacket(QStringLiteral("not a map"));
    const QVariantMap map = value.toMap();
    DataPacket packet;
    // Fields come first, as their count is the width each row is checked against.
    packet.fields = fieldsFromVariant(map.value(QStringLiteral("fields")));
    const QVariant rows = map.value(QStringLiteral("rows"));
    if (rows.typeId() != QMetaType::QVariantList)
        invalidPacket(QStringLiteral("no rows"));
    for (const QVariant& row : rows.toList())
        packet.rows.append(rowOf(row, packet.fields.size(), invalidPacket));
    packet.more = map.value(QStringLiteral("more")).toBool();
    return packet;
}

QVariant toVariant(const Delta& delta) {
    QVariantList records;
    for (const DeltaRecord& record : delta.records) {
        // An empty side travels as null, keeping the record at three elements.
        const auto values = [](const QVariantList& v) {
            return v.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(v);
        };
        records.append(QVariant(QVariantList{static_cast<int>(record.status),
                                             values(record.oldValues), values(record.newValues)}));
    }
    return QVariantMap{{QStringLiteral("fields"), fieldsToVariant(delta.fields)},
                       {QStringLiteral("records"), records}};
}

Delta deltaFromVariant(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        invalidDelta(QStringLiteral("not a map"));
    const QVariantMap map = value.toMap();
    Delta delta;
    try {
        delta.fields = fieldsFromVariant(map.value(QStringLiteral("fields")));
    } catch (const os::Error& error) {
        // Field errors carry the data packet prefix; thrown anew so that the message begins as a
        // delta's does.
        invalidDelta(error.message());
    }
    const QVariant records = map.value(QStringLiteral("records"));
    if (records.typeId() != QMetaType::QVariantList)
        invalidDelta(QStringLiteral("no records"));
    for (const QVariant& item : records.toList()) {
        const QVariantList parts = item.toList();
        if (item.typeId() != QMetaType::QVariantList || parts.size() != 3)
            invalidDelta(QStringLiteral("a record is not [status, old, new]"));
        const qint64 status = parts[0].toLongLong();
        // The type is checked as well as the range, since toLongLong() turns unreadable text into
        // 0, which would pass for Unmodified.
        if (parts[0].typeId() != QMetaType::LongLong || status < 0 || status > 3)
            invalidDelta(QStringLiteral("unknown update status"));
        DeltaRecord record;
        record.status = static_cast<UpdateStatus>(status);
        // The status decides which sides are read: Unmodified (0) and Deleted (3) need old values
        // only, Inserted (2) new only, Modified (1) both. A needed side must be a full-width row;
        // the other is ignored, whatever it holds.
        const bool hasOld = record.status != UpdateStatus::Inserted;
        const bool hasNew =
            record.status == UpdateStatus::Inserted || record.status == UpdateStatus::Modified;
        if (hasOld)
            record.oldValues = rowOf(parts[1], delta.fields.size(), invalidDelta);
        if (hasNew)
            record.newValues = rowOf(parts[2], delta.fields.size(), invalidDelta);
        delta.records.append(record);
    }
    return delta;
}

} // namespace remote
