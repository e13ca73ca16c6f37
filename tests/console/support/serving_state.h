// Shared by the startup tests: brings the system root to a serving state with the real engine
// setup (the instance installed with its sa login, its service running and the database
// Orsel_Person created), or breaks its service registry. On PostgreSQL (engine_fixture.h) the
// serving state is the database on the test program's server. Test thread.
#pragma once

#include "engine/connection.h"
#include "engine/query.h"
#include "engine_fixture.h"
#include "os/error.h"
#include "os/service_manager.h"
#include "os/system_root.h"
#include "setup_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline const QString kTestSaPassword = QStringLiteral("Sa-Test-Password-1");

// Adds the sa password and the socket server's port to the root's install.ini.
inline bool addInstallSettings(const QString& installIni, quint16 socketPort) {
    QFile install(installIni);
    const QByteArray settings = "EngineAdminPassword=" + kTestSaPassword.toUtf8() +
                          "\nSocketPort=" + QByteArray::number(socketPort) + "\n";
    return install.open(QIODevice::Append) && install.write(settings) > 0;
}

// Makes the service registry impossible to open: a plain file stands where its folder belongs.
[[nodiscard]] inline bool breakServiceRegistry() {
    QDir().mkpath(QFileInfo(os::SystemRoot::serviceRegistryDir()).path());
    QFile blocker(os::SystemRoot::serviceRegistryDir());
    return blocker.open(QIODevice::WriteOnly) ||
           test_support::fail(u"Cannot block the service registry: "_qs + blocker.errorString());
}

// Installs the engine (its services stopped, started by hand). False, the test failed with the
// engine's reason, when it cannot.
[[nodiscard]] inline bool installEngine() {
    try {
        runSetup({QStringLiteral("QUILLANPERSON"), kTestSaPassword});
        return true;
    } catch (const os::Error& error) {
        return test_support::fail(u"Cannot install the engine: "_qs + error.message());
    }
}

// The connection string of the serving state's engine for catalog: the installed instance's sa
// with kTestSaPassword, or the test program's PostgreSQL.
inline QString servingConnStr(const QString& catalog = QStringLiteral("Orsel_Person")) {
    return EngineFixture::onPostgres() ? EngineFixture::connectionString(catalog)
                                       : EngineFixture::connectionString(catalog, kTestSaPassword);
}

// Installs the engine, starts it and creates the database; on PostgreSQL, the test program's
// server holds the new database alone. False, the test failed with the engine's reason, when it
// cannot.
[[nodiscard]] inline bool makeServingState() {
    try {
        if (EngineFixture::onPostgres())
            EngineFixture::dropAllDatabases();
        else if (!installEngine())
            return false;
        else
            os::ServiceManager().start(QStringLiteral("MSSQL$QUILLANPERSON"));
        engine::Connection master(servingConnStr(QStringLiteral("master")));
        master.setAdministrationAllowed(true);
        master.execute(QStringLiteral("CREATE DATABASE Orsel_Person"));
        return true;
    } catch (const os::Error& error) {
        return test_support::fail(u"Cannot create the database: "_qs + error.message());
    }
}

// Runs sql in catalog of the serving state's engine on a connection of its own, which may run the
// administration statements as the administration's routines do. False, the test failed with the
// engine's reason, when it cannot.
[[nodiscard]] inline bool executeAsAdministration(const QString& catalog, const QString& sql) {
    try {
        engine::Connection connection(servingConnStr(catalog));
        connection.setAdministrationAllowed(true);
        connection.execute(sql);
        return true;
    } catch (const os::Error& error) {
        return test_support::fail(sql + u": "_qs + error.message());
    }
}

// Makes the serving state, fills t_seed of Orsel_Person with names, backs the database up into
// file and drops it: the engine then holds no database, and file is a seed backup.
[[nodiscard]] inline bool makeSeedBackup(const QString& file, const QStringList& names) {
    if (!makeServingState() ||
        !executeAsAdministration(u"Orsel_Person"_qs, u"CREATE TABLE t_seed (name TEXT)"_qs))
        return false;
    for (const QString& name : names) {
        if (!executeAsAdministration(u"Orsel_Person"_qs,
                                     u"INSERT INTO t_seed VALUES ('%1')"_qs.arg(name)))
            return false;
    }
    return executeAsAdministration(
               u"master"_qs,
               u"BACKUP DATABASE Orsel_Person TO DISK = '%1' WITH INIT"_qs.arg(file)) &&
           executeAsAdministration(u"master"_qs, u"DROP DATABASE Orsel_Person"_qs);
}

// The values of the column name of table in Orsel_Person, in order; unreadable when the table
// cannot be read.
inline QStringList namesIn(const QString& table, const QString& unreadable) {
    try {
        engine::Connection conn(servingConnStr());
        engine::Query query(conn);
        query.setSql(u"SELECT name FROM "_qs + table + u" ORDER BY name"_qs);
        query.open();
        QStringList names;
        for (; !query.eof(); query.next())
            names << query.value(0).toString();
        return names;
    } catch (const os::Error&) {
        return {unreadable};
    }
}
