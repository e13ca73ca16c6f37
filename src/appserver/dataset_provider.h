// One dataset provider of the data module: its query on the instance's connection, the client's
// command text in place of the query's statement, and the rows read into data packets in
// packets of a chosen size, continuing the open cursor. Used by the instance's thread.
#pragma once

#include "appserver/client_sql.h"
#include "appserver/provider_catalogue.h"
#include "engine/query.h"
#include "remote/data_packet.h"
#include "remote/reply.h"

namespace appserver {

// The GetRecords options a client may set.
namespace GetRecordsOption {
constexpr qint64 Reset = 2; // start again from the first row instead of continuing
} // namespace GetRecordsOption

class DatasetProvider {
public:
    // clientSql: what the client's statements go through before they reach connection.
    DatasetProvider(const ProviderDefinition& definition, engine::Connection& connection,
                    ClientSql& clientSql);

    const ProviderDefinition& definition() const { return definition_; }
    const QString& name() const { return definition_.name; }

    // Writes a data packet of at most count rows (-1: every row; 0: the field list alone) into
    // reply and answers the number of rows written. The open cursor continues unless the client
    // asks to start again or sends another statement. Throws the engine's error.
    qint64 getRecords(qint64 count, qint64 options, const QString& commandText,
                      remote::Reply& reply);
    // Runs the client's statement (or the preset one) for its effect.
    void execute(const QString& commandText);

private:
    QString statementFor(const QString& commandText) const;
    // Opens the client's text: a statement on query_, a batch run to its end with its first
    // result kept. Throws the engine's error, or the batch's first.
    void open(const QString& text);
    void close();
    // What the open result is read from.
    engine::Query& reading();
    // Each value in the form of its field's type (field_values.h).
    void writeRows(remote::DataPacketWriter& packet, const QList<remote::PacketField>& fields,
                   qint64 count);

    const ProviderDefinition& definition_;
    engine::Connection& connection_;
    ClientSql& clientSql_;
    engine::Query query_;
    // The first result of a batch the command text ran, read instead of query_ while it is set.
    std::unique_ptr<engine::Query> batchResult_;
    // The client's text of the open query's statement.
    QString openText_;
};

// The field list of a data packet for the engine's fields.
QList<remote::PacketField> packetFields(const QList<engine::Field>& fields);

} // namespace appserver
