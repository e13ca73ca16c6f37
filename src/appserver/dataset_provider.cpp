#include "appserver/dataset_provider.h"

#include "appserver/field_values.h"
#include "engine/command.h"
#include "engine/engine_error.h"
#include "engine/read_ahead.h"
#include "os/error.h"

#include <optional>
#include <vector>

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
    const bool continuing = reading().isOpen() && !(options & GetRecordsOption::Reset) &&
                            (commandText.isEmpty() || commandText == openText_);
    try {
        if (!continuing)
            open(statementFor(commandText));
        engine::Query& rows = reading();
        const QList<remote::PacketField> fields = packetFields(rows.fields());
        remote::DataPacketWriter& packet = reply.beginPacket(fields);
        writeRows(packet, fields, count);
        const bool more = !rows.eof();
        packet.setMore(more);
        if (!more)
            close();
        return packet.rowCount();
    } catch (const engine::EngineError& e) {
        clientSql_.rethrow(e, openText_);
    }
}

void DatasetProvider::open(const QString& text) {
    close();
    openText_ = text;
    if (!clientSql_.isBatch(text)) {
        query_.setSql(clientSql_.forQuery(text));
        clientSql_.alone([&] { query_.open(); });
        return;
    }
    // A batch: its first result is what the fetch serves, as SQL Server's provider serves it.
    const tsql::BatchOutcome outcome = clientSql_.runBatch(text, definition_.commandTimeout, true);
    batchResult_ = clientSql_.takeFirstResult();
    if (outcome.error) {
        batchResult_.reset();
        throw *outcome.error;
    }
    if (!batchResult_)
        throw os::Error(u"CommandText does not return a result set"_qs);
}

void DatasetProvider::close() {
    query_.close();
    batchResult_.reset();
}

engine::Query& DatasetProvider::reading() {
    return batchResult_ ? *batchResult_ : query_;
}

void DatasetProvider::writeRows(remote::DataPacketWriter& packet,
                                const QList<remote::PacketField>& fields, qint64 count) {
    engine::Query& rows = reading();
    std::vector<ValueWriter> writers;
    writers.reserve(static_cast<size_t>(fields.size()));
    for (const remote::PacketField& field : fields)
        writers.push_back(valueWriter(field.type));
    const int columns = static_cast<int>(writers.size());
    // A read of more rows than a block reads each next block from the engine while this thread
    // converts, encodes and sends the rows before it. Blocks of small rows hold more of them, so
    // that the two threads hand over a block rarely.
    constexpr qsizetype kReadAheadBlockBytes = 1 << 20;
    std::optional<engine::ReadAhead> ahead;
    if (count < 0 || count > kProviderCacheSize)
        ahead.emplace(rows, kReadAheadBlockBytes);
    for (qint64 n = 0; (count < 0 || n < count) && !rows.eof(); ++n) {
        packet.beginRow();
        const engine::Query::Row row = rows.row();
        for (int c = 0; c < columns; ++c)
            writers[static_cast<size_t>(c)](packet, row.value(c));
        packet.endRow();
        rows.next();
    }
}

void DatasetProvider::execute(const QString& commandText) {
    close();
    const QString text = statementFor(commandText);
    if (clientSql_.isBatch(text)) {
        const tsql::BatchOutcome outcome =
            clientSql_.runBatch(text, definition_.commandTimeout, false);
        if (outcome.error)
            throw *outcome.error;
        return;
    }
    engine::Command command(connection_);
    command.setCommandTimeout(definition_.commandTimeout);
    command.setCommandText(clientSql_.forExecution(text));
    try {
        clientSql_.alone([&] { command.execute(); });
    } catch (const engine::EngineError& e) {
        clientSql_.rethrow(e, text);
    }
}

} // namespace appserver
