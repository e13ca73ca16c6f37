/*
 * Answers the calls of the echo interface by returning, rearranging or generating values. invoke()
 * picks the method by its dispid and puts the answer into the reply, or throws for Fail. Rows
 * streams a packet whose columns come from rowFields() and whose cells come from rowValues(), so
 * the two must agree in order and type.
 */
#include "echo_object.h"

#include "echo_contract.h"
#include "os/error.h"
#include "remote/reply.h"

#include <unistd.h>

namespace echo {

void EchoObject::create() {
    const QString failure = qEnvironmentVariable("ECHO_CREATE_FAILS");
    if (!failure.isEmpty()) {
        // Kept before throwing, so that a later call of Created can still report the message.
        creationError_ = failure;
        throw os::Error(failure);
    }
}

namespace {

remote::PacketField field(const char* name, remote::FieldType type, int size) {
    remote::PacketField field;
    field.name = QLatin1String(name);
    field.type = type;
    field.size = size;
    field.originTable = QStringLiteral("t_echo");
    field.originColumn = field.name;
    return field;
}

} // namespace

QList<remote::PacketField> rowFields() {
    using remote::FieldType;
    remote::PacketField key = field("ID", FieldType::Integer, 8);
    // ID is the one key column and the only required one.
    key.flags |= remote::ProviderFlag::InKey;
    key.required = true;
    return {key,
            field("Name", FieldType::Text, 40),
            field("Amount", FieldType::Float, 8),
            field("Flag", FieldType::Boolean, 1),
            field("Data", FieldType::Blob, 0),
            field("Note", FieldType::Text, 0)};
}

// Depends on i alone, so a reader can work out the expected row. Row 3 holds 3, "名前 3", 1.5,
// false, four bytes of value 3 and a null note, since 3 is divisible by 3.
QVariantList rowValues(qint64 i) {
    return {i,
            QStringLiteral("名前 %1").arg(i),
            i * 0.5,
            i % 2 == 0,
            QByteArray(4, static_cast<char>(i & 0x7f)),
            i % 3 == 0 ? QVariant::fromValue(nullptr) : QVariant(QStringLiteral("n"))};
}

void EchoObject::invoke(const remote::Call& call, remote::Reply& reply) {
    const QVariantList& a = call.arguments;
    switch (call.method.dispid) {
    case Dispid::Echo:
        reply.setResult(a[0]);
        return;
    case Dispid::Concat:
        reply.setResult(a[0].toString() + a[1].toString());
        return;
    case Dispid::Fail:
        throw os::Error(a[0].toString());
    case Dispid::ProcessId:
        reply.setResult(static_cast<qint64>(::getpid()));
        return;
    case Dispid::Rows: {
        remote::DataPacketWriter& packet = reply.beginPacket(rowFields());
        const qint64 count = a[0].toLongLong();
        for (qint64 i = 0; i < count; ++i) {
            const QVariantList values = rowValues(i);
            // Cells are written in the order of rowFields(), one call for each column.
            packet.beginRow();
            packet.integer(values[0].toLongLong());
            packet.text(values[1].toString());
            packet.real(values[2].toDouble());
            packet.boolean(values[3].toBool());
            packet.bytes(values[4].toByteArray());
            // Goes through the variant because the note is null in every third row.
            packet.value(values[5]);
            packet.endRow();
        }
        // An odd count sets the flag for more rows: 3 sets it, 2 does not.
        packet.setMore(count % 2 == 1);
        return;
    }
    case Dispid::Swap:
        // B receives the first argument, and C gets the second one back.
        reply.setOut(QStringLiteral("B"), a[0]);
        reply.setOut(QStringLiteral("C"), a[1]);
        reply.setResult(QStringLiteral("swapped"));
        return;
    case Dispid::Created:
        reply.setResult(creationError_.isEmpty() ? QStringLiteral("ok") : creationError_);
        return;
    }
}

} // namespace echo
