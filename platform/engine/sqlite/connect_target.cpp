#include "engine/sqlite/connect_target.h"

#include "engine/connection_string.h"
#include "engine/engine_error.h"
#include "engine/instance.h"

#include <QSysInfo>

namespace engine {
namespace {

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
    target.dataSource = items.dataSource();
    target.login = items.login();
    target.password = items.password();
    target.catalog = items.catalog();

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
