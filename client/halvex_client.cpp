#include "halvex_client.h"

#include "appserver/Halvex_Server_TLB.h"
#include "remote/app_server_interface.h"

namespace halvex {

void HalvexClient::useTls(const remote::TlsClientFiles& files) {
    useTls(remote::TlsContext::client(files));
}

void HalvexClient::useTls(std::shared_ptr<remote::TlsContext> context) {
    channel_.useTls(std::move(context));
}

void HalvexClient::connectTo(const QString& host, quint16 port) {
    channel_.connectTo(host, port);
    channel_.open(Halvex_Server_TLB::typeLibrary().coclass.progId);
}

QStringList HalvexClient::providerNames() {
    return call(remote::AppServerDispid::AS_GetProviderNames).result.toStringList();
}

remote::DataPacket HalvexClient::fetch(const QString& provider, const QString& commandText,
                                       qint64 count, bool reset) {
    // A reset travels as the value 2 in the options argument.
    const qint64 options = reset ? 2 : 0;
    const remote::Answer answer =
        call(remote::AppServerDispid::AS_GetRecords,
             {provider, count, options, commandText, QVariant::fromValue(nullptr),
              QVariant::fromValue(nullptr)});
    return remote::dataPacketFromVariant(answer.result);
}

ApplyOutcome HalvexClient::applyUpdates(const QString& provider, const remote::Delta& delta,
                                        int maxErrors) {
    const remote::Answer answer =
        call(remote::AppServerDispid::AS_ApplyUpdates,
             {provider, remote::toVariant(delta), maxErrors, QVariant::fromValue(nullptr)});
    ApplyOutcome outcome;
    // The count comes back as a named out value, the failed records as the result itself.
    outcome.errorCount = answer.out.value(QStringLiteral("ErrorCount")).toInt();
    outcome.errors = answer.result.toList();
    return outcome;
}

remote::Answer HalvexClient::call(const QString& method, const QVariantList& arguments) {
    return channel_.call(method, arguments);
}

remote::Answer HalvexClient::call(qint32 dispid, const QVariantList& arguments) {
    return channel_.call(dispid, arguments);
}

QString HalvexClient::callText(const QString& method, const QVariantList& arguments) {
    return call(method, arguments).result.toString();
}

remote::Delta modifiedRecord(const QList<remote::PacketField>& fields, const QVariantList& old,
                             const QMap<int, QVariant>& changes) {
    remote::DeltaRecord record;
    record.status = remote::UpdateStatus::Modified;
    record.oldValues = old;
    // A field without a change gets an invalid QVariant. With three fields and changes {1: "x"},
    // newValues is {invalid, "x", invalid}. A field set to NULL holds a nullptr variant instead,
    // so the two stay distinct here.
    for (qsizetype i = 0; i < fields.size(); ++i)
        record.newValues << changes.value(static_cast<int>(i));
    return {fields, {record}};
}

} // namespace halvex
