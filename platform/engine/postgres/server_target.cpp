#include "engine/postgres/server_target.h"

#include "engine/connection_string.h"
#include "engine/detail/idle_transaction_limit.h"
#include "engine/engine_error.h"

namespace engine::postgres {
namespace {

const QString kMaster = QStringLiteral("master");

} // namespace

bool isPostgresProvider(const QString& provider) {
    return provider.trimmed().compare(kProviderName, Qt::CaseInsensitive) == 0;
}

ServerTarget serverTarget(const QString& connectionString) {
    const ConnectionString items = ConnectionString::parse(connectionString);
    ServerTarget target;
    target.dataSource = items.dataSource();
    target.login = items.login();
    target.password = items.password();
    const QString catalog = items.catalog().trimmed();
    // A missing catalog and master, in any case, both lead to the maintenance database.
    target.database = catalog.isEmpty() || catalog.compare(kMaster, Qt::CaseInsensitive) == 0
                          ? kMaintenanceDatabase
                          : catalog;

    const QString source = target.dataSource.trimmed();
    // "db1, 5433" gives host db1 and port 5433. Without a comma the port keeps the default of
    // ServerTarget.
    const qsizetype comma = source.lastIndexOf(u',');
    target.host = (comma < 0 ? source : source.left(comma)).trimmed();
    if (comma >= 0) {
        bool valid = false;
        target.port = source.mid(comma + 1).trimmed().toInt(&valid);
        // Clearing the host hands a bad port to the check below: "db1,", "db1,abc" and "db1,70000"
        // all fail there.
        if (!valid || target.port <= 0 || target.port > 65535)
            target.host.clear();
    }
    if (target.host.isEmpty())
        throw EngineError(ErrorCode::InstanceUnknown, u"PostgreSQL server '"_qs +
                                                          target.dataSource +
                                                          u"' does not exist or access denied."_qs);
    return target;
}

// The target is taken by value, so the caller's own keeps its database.
ServerTarget withDatabase(ServerTarget target, const QString& database) {
    target.database = database;
    return target;
}

ConnectParameters connectParameters(const ServerTarget& target, int connectTimeoutSeconds) {
    ConnectParameters p;
    const auto add = [&p](const char* keyword, const QString& value) {
        p.keywords << QByteArray(keyword);
        p.values << value.toUtf8();
    };
    add("host", target.host);
    add("port", QString::number(target.port));
    add("dbname", target.database);
    add("user", target.login);
    add("password", target.password);
    add("client_encoding", QStringLiteral("UTF8"));
    // Dates and times as the embedded engine writes them, whatever the server's own DateStyle,
    // whether a result comes in text or in binary form.
    // A session that holds a transaction without a statement past the installation's limit is
    // ended by the server, which rolls its transaction back, so that other writers go on.
    QString options = u"-c DateStyle=ISO -c idle_in_transaction_session_timeout="_qs +
                      QString::number(idleTransactionLimit().count());
    // Taken at the start, the role is also what RESET ROLE returns to. Role names of the
    // program's own need no escaping here (client_roles.h).
    if (!target.role.isEmpty())
        options += u" -c role="_qs + target.role;
    add("options", options);
    if (connectTimeoutSeconds > 0)
        add("connect_timeout", QString::number(connectTimeoutSeconds));
    return p;
}

} // namespace engine::postgres
