#include "appserver/dataset_provider.h"

#include "appserver/field_values.h"
#include "engine/command.h"
#include "engine/engine_error.h"
#include "engine/read_ahead.h"

#include <optional>

namespace appserver {

QList<remote::PacketField> packetFields(const QList<engine::Field>& fields) {
    QList<remote::PacketField> list;
    list.reserve(fields.size());
    for (const engine::Field& f : fields) {
        remote::PacketField p;
        p.name = f.name;
        // The two enumerations list the same types in the same order.
        p.type = static_cast<remote::FieldType>(f.type);
        p.size = f.size;
        p.precision = f.precision;
        p.scale = f.scale;
        p.flags = remote::ProviderFlag::InUpdate | remote::ProviderFlag::InWhere;
        if (f.primaryKey)
            p.flags |= remote::ProviderFlag::InKey;
        p.required = !f.nullable;
        p.originTable = f.originTable;
        p.originColumn = f.originColumn;
        list.append(p);
    }
    return list;
}

DatasetProvider::DatasetProvider(const ProviderDefinition& definition,
                                 engine::Connection& connection, ClientSql& clientSql)
    : definition_(definition)
    , connection_(connection)
    , clientSql_(clientSql)
    , query_(connection) {
    query_.setCursorType(definition.cursorType);
    query_.setCommandTimeout(definition.commandTimeout);
    query_.setCacheSize(kProviderCacheSize);
    query_.setSql(definition.presetSql);
}

QString DatasetProvider::statementFor(const QString& commandText) const {
    return commandText.isEmpty() ? definition_.presetSql : commandText;
}

qint64 DatasetProvider::getRecords(qint64 count, qint64 options, const QString& commandText,
                                   remote::Reply& reply) {
    const bool continuing = query_.isOpen() && !(options & GetRecordsOption::Reset) &&
                            (commandText.isEmpty() || commandText == openText_);
    try {
        if (!continuing) {
            query_.close();
            openText_ = statementFor(commandText);
            query_.setSql(clientSql_.forQuery(openText_));
            query_.open();
        }
        const QList<remote::PacketField> fields = packetFields(query_.fields());
        remote::DataPacketWriter& packet = reply.beginPacket(fields);
        writeRows(packet, fields, count);
        const bool more = !query_.eof();
        packet.setMore(more);
        if (!more)
            query_.close();
        return packet.rowCount();
    } catch (const engine::EngineError& e) {
        clientSql_.rethrow(e, openText_);
    }
}

void DatasetProvider::writeRows(remote::DataPacketWriter& packet,
                                const QList<remote::PacketField>& fields, qint64 count) {
    const int columns = static_cast<int>(fields.size());
    // A read of more rows than a block reads each next block from the engine while this thread
    // converts, encodes and sends the rows before it.
    std::optional<engine::ReadAhead> ahead;
    if (count < 0 || count > kProviderCacheSize)
        ahead.emplace(query_);
    TextRoom room;
    for (qint64 n = 0; (count < 0 || n < count) && !query_.eof(); ++n) {
        packet.beginRow();
        for (int c = 0; c < columns; ++c)
            writeFieldValue(packet, fieldValue(fields[c].type, query_.view(c), room));
        packet.endRow();
        query_.next();
    }
}

void DatasetProvider::execute(const QString& commandText) {
    query_.close();
    engine::Command command(connection_);
    command.setCommandTimeout(definition_.commandTimeout);
    const QString text = statementFor(commandText);
    command.setCommandText(clientSql_.forExecution(text));
    try {
        command.execute();
    } catch (const engine::EngineError& e) {
        clientSql_.rethrow(e, text);
    }
}

} // namespace appserver
