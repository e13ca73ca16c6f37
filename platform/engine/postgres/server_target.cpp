#include "engine/postgres/server_target.h"

#include "engine/connection_string.h"
#include "engine/engine_error.h"

namespace engine::postgres {
namespace {

QString firstOf(const ConnectionString& items, const QStringList& names) {
    for (const QString& name : names) {
        if (items.contains(name))
            return items.value(name);
    }
    return {};
}

} // namespace

bool isPostgresProvider(const QString& provider) {
    return provider.trimmed().compare(kProviderName, Qt::CaseInsensitive) == 0;
}

ServerTarget serverTarget(const QString& connectionString) {
    const ConnectionString items = ConnectionString::parse(connectionString);
    ServerTarget target;
    target.dataSource = firstOf(items, {QStringLiteral("Data Source"), QStringLiteral("Server")});
    const QStringList hostAndPort = target.dataSource.split(u',');
    target.host = hostAndPort.first().trimmed();
    bool portOk = true;
    if (hostAndPort.size() > 1)
        target.port = hostAndPort.at(1).trimmed().toInt(&portOk);
    if (target.host.isEmpty() || hostAndPort.size() > 2 || !portOk)
        throw EngineError(ErrorCode::InstanceUnknown, u"The data source '"_qs + target.dataSource +
                                                          u"' names no PostgreSQL server."_qs);
    target.login = firstOf(items, {QStringLiteral("User ID"), QStringLiteral("UID")});
    target.password = firstOf(items, ConnectionString::passwordNames());
    const QString catalog =
        firstOf(items, {QStringLiteral("Initial Catalog"), QStringLiteral("Database")});
    target.database = catalog.isEmpty() || catalog.compare(u"master"_qs, Qt::CaseInsensitive) == 0
                          ? kMaintenanceDatabase
                          : catalog;
    return target;
}

ServerTarget withDatabase(ServerTarget target, const QString& database) {
    target.database = database;
    return target;
}

ConnectParameters connectParameters(const ServerTarget& target, int connectTimeoutSeconds) {
    ConnectParameters p;
    const auto add = [&](const char* keyword, const QString& value) {
        p.keywords.append(QByteArray(keyword));
        p.values.append(value.toUtf8());
    };
    add("host", target.host);
    add("port", QString::number(target.port));
    add("user", target.login);
    add("password", target.password);
    add("dbname", target.database);
    add("connect_timeout", QString::number(connectTimeoutSeconds));
    add("client_encoding", u"UTF8"_qs);
    add("application_name", u"vevuvevod"_qs);
    return p;
}

} // namespace engine::postgres
