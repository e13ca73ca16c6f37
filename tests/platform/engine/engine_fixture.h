// A temporary system root for engine tests: the instance QUILLANPERSON installed with its service
// running, and the folder of drive D: with its "data" folder. Used by the test's thread.
#pragma once

#include "engine/command.h"
#include "engine/connection.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "os/install_settings.h"
#include "os/service_manager.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class EngineFixture {
public:
    static inline const QString kPassword = QStringLiteral("Quillan-2024!");

    EngineFixture() {
        QVERIFY(root_.isValid());
        qputenv("VEVUVEVOD_ROOT", QFile::encodeName(root_.path()));
        QVERIFY(QDir().mkpath(drivePath(QStringLiteral("data"))));
        engine::installInstance(engine::kDefaultInstance, kPassword);
        startService();
    }

    QString root() const { return root_.path(); }
    // A path on drive D: of the system root.
    QString drivePath(const QString& relative) const {
        return os::InstallSettings().driveFolder(u'd') + u'/' + relative;
    }

    // The system's six-item default connection string, for the given catalog.
    static QString connectionString(const QString& catalog, const QString& password = kPassword) {
        return QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;"
                              "User ID=sa;Initial Catalog=%2;Data Source=127.0.0.1\\QUILLANPERSON")
            .arg(password, catalog);
    }

    static QString service() { return engine::engineServiceName(engine::kDefaultInstance); }
    void startService() { os::ServiceManager().start(service()); }
    void stopService() { os::ServiceManager().stop(service()); }

    // Runs the statements in a database through a connection of its own. Throws EngineError.
    static void execute(const QString& catalog, const QString& sql,
                        const QVariantList& parameters = {}, int commandTimeoutSeconds = 30) {
        engine::Connection connection(connectionString(catalog));
        engine::Command command(connection);
        command.setCommandTimeout(commandTimeoutSeconds);
        command.setCommandText(sql);
        command.setParameters(parameters);
        command.execute();
    }

    // Drops every database of the instance, with its service started first when it is stopped.
    void dropAllDatabases() {
        if (os::ServiceManager().stateWord(service()) != u"running")
            startService();
        engine::Connection master(connectionString(QStringLiteral("master")));
        engine::Query names(master);
        names.setSql(QStringLiteral("SELECT name FROM databases"));
        QStringList databases;
        for (names.open(); !names.eof(); names.next())
            databases << names.value(0).toString();
        for (const QString& name : databases)
            master.execute(u"DROP DATABASE ["_qs + name + u"]"_qs);
    }

private:
    QTemporaryDir root_;
};
