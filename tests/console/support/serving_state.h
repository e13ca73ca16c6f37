// Shared by the startup tests: brings the system root named by VEVUVEVOD_ROOT to a serving state
// with the real engine setup: the instance installed with its sa login, its service running and
// the database Orsel_Person created. Any thread.
#pragma once

#include "engine/connection.h"
#include "os/service_manager.h"
#include "setup_settings.h"

#include <QFile>
#include <QString>

inline const QString kTestSaPassword = QStringLiteral("Sa-Test-Password-1");

// Adds the sa password and the socket server's port to the root's install.ini.
inline bool addInstallSettings(const QString& installIni, quint16 socketPort) {
    QFile install(installIni);
    return install.open(QIODevice::Append) &&
           install.write("EngineAdminPassword=" + kTestSaPassword.toUtf8() +
                         "\nSocketPort=" + QByteArray::number(socketPort) + "\n") > 0;
}

// Installs the engine (its services stopped, started by hand).
inline void installEngine() {
    runSetup({QStringLiteral("QUILLANPERSON"), kTestSaPassword});
}

// Installs the engine, starts it and creates the database.
inline void makeServingState() {
    installEngine();
    os::ServiceManager().start(QStringLiteral("MSSQL$QUILLANPERSON"));
    engine::Connection master(
        QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1\\QUILLANPERSON;User ID=sa;"
                       "Password=%1;Initial Catalog=master")
            .arg(kTestSaPassword));
    master.execute(QStringLiteral("CREATE DATABASE Orsel_Person"));
}
