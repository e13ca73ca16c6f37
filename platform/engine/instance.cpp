/*
 * Derives the folder and service names of an instance from its name, and installs new instances.
 * Names are upper-cased before they enter a path or a service name, so spellings that differ only
 * in case reach the same instance. installInstance first makes the checks that can refuse the
 * request, then puts the finished folder in place, and registers the two services last; when a
 * service cannot be created, it takes back the services and the folder.
 */
#include "engine/instance.h"

#include "engine/sqlite/catalog.h"
#include "os/error.h"
#include "os/posix_file.h"
#include "os/service_manager.h"
#include "os/system_root.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace engine {
namespace {

// Builds the instance folder beside its final place and moves it there whole, so that a failed
// installation leaves no half-made instance. Its folders are for the engine's user alone.
void createInstanceFolder(const QString& folder, const QString& saPassword) {
    // For a folder ending in /ABC this gives /.ABC.installing in the same parent, so the final
    // rename only changes a name there. The leading dot keeps it apart from instance folders, as a
    // valid instance name has no dot.
    const QString building =
        QFileInfo(folder).path() + u"/."_qs + QFileInfo(folder).fileName() + u".installing"_qs;
    // What an interrupted installation left here would otherwise end up in the new instance.
    QDir(building).removeRecursively();
    const sqlite::InstanceLayout layout{building};
    for (const QString& dir : {layout.dataDir(), layout.backupDir()})
        os::posix::makeOwnerOnlyFolders(dir);
    sqlite::Catalog::create(layout.masterFile());
    {
        // The inner block ends the catalog object's life before the folder is renamed, so it is
        // not in use while its path changes.
        const sqlite::Catalog catalog(layout.masterFile(), true, 0);
        catalog.setLogin(
            {QStringLiteral("sa"), PasswordHash::make(saPassword), QStringLiteral("master")});
    }
    if (!QDir().rename(building, folder)) {
        QDir(building).removeRecursively();
        throw os::Error(u"The instance folder "_qs + folder + u" cannot be created."_qs);
    }
}

} // namespace

QString instanceFolder(const QString& instance) {
    return os::SystemRoot::engineDir() + u'/' + instance.toUpper();
}

QString engineServiceName(const QString& instance) {
    return u"MSSQL$"_qs + instance.toUpper();
}

std::optional<QString> instanceOfEngineService(const QString& serviceName) {
    // An empty instance name yields the bare prefix "MSSQL$". So "mssql$abc" gives "ABC", while
    // "MSSQL$" alone names no instance and gives nullopt.
    const QString prefix = engineServiceName(QString());
    if (!serviceName.startsWith(prefix, Qt::CaseInsensitive) || serviceName.size() == prefix.size())
        return std::nullopt;
    return serviceName.mid(prefix.size()).toUpper();
}

QString agentServiceName(const QString& instance) {
    return u"SQLAgent$"_qs + instance.toUpper();
}

bool isValidInstanceName(const QString& instance) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_$#]{1,16}$"));
    return pattern.match(instance).hasMatch();
}

bool instanceExists(const QString& instance) {
    // The name is tested first, so an invalid one is not turned into a path. The master catalog
    // file decides here, whereas installInstance already refuses when just the folder exists.
    return isValidInstanceName(instance) &&
           QFileInfo::exists(sqlite::InstanceLayout{instanceFolder(instance)}.masterFile());
}

void installInstance(const QString& instance, const QString& saPassword) {
    if (!isValidInstanceName(instance))
        throw os::Error(u"'"_qs + instance + u"' is not a valid instance name."_qs);
    if (saPassword.isEmpty())
        throw os::Error(QStringLiteral("The login sa needs a password."));
    const QString folder = instanceFolder(instance);
    if (QFileInfo::exists(folder))
        throw os::Error(u"The instance "_qs + instance.toUpper() + u" is installed already."_qs);
    os::ServiceManager services;
    const QStringList serviceNames = {engineServiceName(instance), agentServiceName(instance)};
    for (const QString& name : serviceNames) {
        // This must come before anything is created: the clean-up below removes services by name
        // and would otherwise delete one that was there before.
        if (services.record(name))
            throw os::Error(u"The service "_qs + name + u" exists already."_qs);
    }
    // The folders above the instance are shared with the system's other places; the instance's
    // own folder is what keeps its files to the engine's user.
    QDir().mkpath(QFileInfo(folder).path());
    createInstanceFolder(folder, saPassword);
    try {
        services.create(serviceNames[0], u"Engine ("_qs + instance.toUpper() + u')',
                        os::StartMode::Manual);
        services.create(serviceNames[1], u"Engine agent ("_qs + instance.toUpper() + u')',
                        os::StartMode::Manual);
    } catch (const os::Error&) {
        // The exception does not tell which create failed, so both names are tried. A failing
        // remove is swallowed to let the rest of the clean-up run, and the closing throw passes on
        // the original error.
        for (const QString& name : serviceNames) {
            try {
                services.remove(name);
            } catch (const os::Error&) {
                // Not made yet.
            }
        }
        QDir(folder).removeRecursively();
        throw;
    }
}

} // namespace engine
