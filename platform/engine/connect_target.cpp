#include "engine/connect_target.h"

#include "engine/connection_string.h"
#include "engine/engine_error.h"
#include "engine/instance.h"

#include <QSysInfo>

namespace engine {
namespace {

// The value of the first of the item names that the string holds.
QString firstOf(const ConnectionString& items, const QStringList& names) {
    for (const QString& name : names) {
        if (items.contains(name))
            return items.value(name);
    }
    return {};
}

bool isThisMachine(const QString& host) {
    static const QStringList local = {QStringLiteral("."), QStringLiteral("(local)"),
                                      QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("::1")};
    return local.contains(host, Qt::CaseInsensitive) ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

} // namespace

ConnectTarget connectTarget(const QString& connectionString) {
    const ConnectionString items = ConnectionString::parse(connectionString);
    const QString provider = items.value(QStringLiteral("Provider"));
    if (provider.compare(u"SQLOLEDB"_qs, Qt::CaseInsensitive) != 0 &&
        provider.compare(u"SQLOLEDB.1"_qs, Qt::CaseInsensitive) != 0)
        throw EngineError(ErrorCode::ProviderUnknown,
                          u"Provider '"_qs + provider +
                              u"' cannot be found. It may not be properly installed."_qs);
    ConnectTarget target;
    target.dataSource =
        firstOf(items, {QStringLiteral("Data Source"), QStringLiteral("Server"),
                        QStringLiteral("Address"), QStringLiteral("Network Address")});
    target.login = firstOf(items, {QStringLiteral("User ID"), QStringLiteral("UID")});
    target.password = firstOf(items, ConnectionString::passwordNames());
    target.catalog =
        firstOf(items, {QStringLiteral("Initial Catalog"), QStringLiteral("Database")});

    QString source = target.dataSource.trimmed();
    source = source.left(source.indexOf(u',') < 0 ? source.size() : source.indexOf(u','));
    const qsizetype slash = source.indexOf(u'\\');
    const QString host = slash < 0 ? source : source.left(slash);
    target.instance = slash < 0 ? QStringLiteral("MSSQLSERVER") : source.mid(slash + 1).toUpper();
    if (!isThisMachine(host.isEmpty() ? QStringLiteral(".") : host) ||
        !instanceExists(target.instance))
        throw EngineError(ErrorCode::InstanceUnknown, u"Engine instance '"_qs + target.dataSource +
                                                          u"' does not exist or access denied."_qs);
    return target;
}

} // namespace engine
