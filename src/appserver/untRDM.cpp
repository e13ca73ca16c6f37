#include "appserver/untRDM.h"

#include "appserver/apply_updates.h"
#include "appserver/update_data.h"
#include "os/error.h"
#include "remote/app_server_interface.h"

#include <algorithm>

namespace appserver {
namespace {

// An index past the last argument gives an empty string, not a failure.
QString argText(const remote::Call& call, int index) {
    return call.arguments.value(index).toString();
}

} // namespace

THalvexServer::THalvexServer(ServerConsole& console, Config config)
    : console_(console)
    , config_(std::move(config))
    , clientSql_(DBLink, clientSqlDialect(config_.install()))
    , qryDOSQL(DBLink)
    , qryParam(DBLink) {
    DBLink.setConnectionTimeout(10);
    DBLink.setCommandTimeout(100);
    qryParam.setCursorType(engine::Query::CursorType::Static);
    qryParam.setCommandTimeout(300);
    qryParam.setCacheSize(kProviderCacheSize);
    for (const ProviderDefinition& definition : providerCatalogue())
        providers_.emplace_back(definition, DBLink, clientSql_);
}

// The destruction handler does nothing: ConnectionCount counts instances created.
THalvexServer::~THalvexServer() = default;

void THalvexServer::RemoteDataModuleCreate() {
    // The failure label goes up before the attempt, so it still stands when reading ConnStr or
    // opening the connection throws.
    if (!DBLink.isOpen())
        console_.setDatabaseLabel(DatabaseLabel::ConnectionFailed);
    // Counted before connecting: an instance whose connection then fails has been counted all the
    // same.
    console_.countConnection();
    if (!DBLink.isOpen()) {
        // An empty ConnStr is used as it stands: the instance then stays unconnected.
        const QString connStr = config_.readConnStrKept();
        DBLink.close();
        DBLink.setConnectionString(connStr);
        DBLink.open();
        console_.setStatusText(QStringLiteral("正常，已连接."));
    }
    if (DBLink.isOpen())
        console_.setDatabaseLabel(DatabaseLabel::Connected);
}

DatasetProvider& THalvexServer::provider(const QString& name) {
    for (DatasetProvider& p : providers_) {
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    throw os::Error(QStringLiteral("Provider not exported: %1").arg(name));
}

// The messages of the client's batches that the call ran go back with its answer.
void THalvexServer::invoke(const remote::Call& call, remote::Reply& reply) {
    clientSql_.takeMessages();
    invokeMethod(call, reply);
    if (const QStringList messages = clientSql_.takeMessages(); !messages.isEmpty())
        reply.setOut(QStringLiteral("Messages"), messages);
}

void THalvexServer::invokeMethod(const remote::Call& call, remote::Reply& reply) {
    if (Halvex_Server_TLB::dispatch(*this, call, reply))
        return;
    using namespace remote::AppServerDispid;
    switch (call.method.dispid) {
    case AS_GetProviderNames: {
        QStringList names;
        for (const DatasetProvider& p : providers_)
            names << p.name();
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        reply.setResult(names);
        return;
    }
    case AS_GetRecords:
        getRecords(call, reply);
        return;
    case AS_ApplyUpdates:
        applyUpdates(call, reply);
        return;
    case AS_Execute:
        execute(call, reply);
        return;
    case AS_GetParams:
        // The providers' queries take no parameters.
        provider(argText(call, 0));
        reply.setResult(QVariantList());
        echoInOut(call, reply);
        return;
    case AS_DataRequest:
    case AS_RowRequest:
        // No provider handles data requests or has detail rows to send.
        provider(argText(call, 0));
        reply.setResult(QVariant::fromValue(nullptr));
        echoInOut(call, reply);
        return;
    default:
        throw os::Error(QStringLiteral("Unknown method: %1").arg(call.method.name));
    }
}

// The arguments hold no entry for an out parameter, so index advances only past the others. For
// AS_GetRecords, ProviderName and Count are 0 and 1, RecsOut is skipped, Options and CommandText
// are 2 and 3, and Params and OwnerData are echoed from 4 and 5.
void THalvexServer::echoInOut(const remote::Call& call, remote::Reply& reply) {
    qsizetype index = 0;
    for (const remote::ParamInfo& param : call.method.params) {
        if (param.direction == remote::ParamDirection::Out)
            continue;
        if (param.direction == remote::ParamDirection::InOut)
            reply.setOut(param.name, call.arguments.value(index));
        ++index;
    }
}

// AS_GetRecords(ProviderName, Count, out RecsOut, Options, CommandText, var Params,
// var OwnerData)
void THalvexServer::getRecords(const remote::Call& call, remote::Reply& reply) {
    DatasetProvider& p = provider(argText(call, 0));
    const qint64 rows = p.getRecords(call.arguments.value(1).toLongLong(),
                                     call.arguments.value(2).toLongLong(), argText(call, 3), reply);
    reply.setOut(QStringLiteral("RecsOut"), rows);
    echoInOut(call, reply);
}

// AS_ApplyUpdates(ProviderName, Delta, MaxErrors, out ErrorCount, var OwnerData)
void THalvexServer::applyUpdates(const remote::Call& call, remote::Reply& reply) {
    DatasetProvider& p = provider(argText(call, 0));
    remote::Delta delta = remote::deltaFromVariant(call.arguments.value(1));
    // Has to run before applyDelta, which receives the delta with the key flags set here.
    UpdateData(delta);
    const ApplyResult result =
        applyDelta(DBLink, delta, static_cast<int>(call.arguments.value(2).toLongLong()),
                   p.definition().commandTimeout);
    // Records that failed travel back as the call's result, and ErrorCount is their number.
    reply.setResult(failuresToVariant(result.failures));
    reply.setOut(QStringLiteral("ErrorCount"), result.failures.size());
    echoInOut(call, reply);
}

// AS_Execute(ProviderName, CommandText, var Params, var OwnerData)
void THalvexServer::execute(const remote::Call& call, remote::Reply& reply) {
    provider(argText(call, 0)).execute(argText(call, 1));
    echoInOut(call, reply);
}

} // namespace appserver
