#include "engine_fixture.h"

#include "engine/command.h"
#include "engine/connection.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "os/error.h"
#include "os/service_manager.h"
#include "test_support.h"

#include <QDir>

EngineFixture::EngineFixture() {
    if (!root_.isValid())
        return;
    if (!QDir().mkpath(drivePath(QStringLiteral("data")))) {
        test_support::fail(u"Cannot make the folder "_qs + drivePath(QStringLiteral("data")));
        return;
    }
    try {
        engine::installInstance(engine::kDefaultInstance, kPassword);
        startService();
    } catch (const os::Error& error) {
        test_support::fail(u"Cannot install the engine instance: "_qs + error.message());
        return;
    }
    valid_ = true;
}

QString EngineFixture::connectionString(const QString& catalog, const QString& password) {
    return QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;"
                          "User ID=sa;Initial Catalog=%2;Data Source=127.0.0.1\\QUILLANPERSON")
        .arg(password, catalog);
}

QString EngineFixture::service() {
    return engine::engineServiceName(engine::kDefaultInstance);
}

void EngineFixture::startService() {
    os::ServiceManager().start(service());
}

void EngineFixture::stopService() {
    os::ServiceManager().stop(service());
}

void EngineFixture::execute(const QString& catalog, const QString& sql,
                            const QVariantList& parameters, int commandTimeoutSeconds) {
    engine::Connection connection(connectionString(catalog));
    connection.setAdministrationAllowed(true);
    engine::Command command(connection);
    command.setCommandTimeout(commandTimeoutSeconds);
    command.setCommandText(sql);
    command.setParameters(parameters);
    command.execute();
}

void EngineFixture::dropAllDatabases() {
    if (os::ServiceManager().stateWord(service()) != u"running")
        startService();
    engine::Connection master(connectionString(QStringLiteral("master")));
    master.setAdministrationAllowed(true);
    engine::Query names(master);
    names.setSql(QStringLiteral("SELECT name FROM databases"));
    QStringList databases;
    for (names.open(); !names.eof(); names.next())
        databases << names.value(0).toString();
    for (const QString& name : databases)
        master.execute(u"DROP DATABASE ["_qs + name + u"]"_qs);
}
