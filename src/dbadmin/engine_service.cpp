#include "dbadmin/engine_service.h"

#include "os/service_manager.h"

QString QueryServiceState(const QString& serviceName) {
    // The registry folds every failure into its word: a registry that cannot be opened is
    // "error", as a service control manager that cannot be opened would be.
    return os::ServiceManager().stateWord(serviceName);
}

QStringList engineStartCommands() {
    // Exact as the installation issues them too, including the blank after "start=".
    return {QStringLiteral("sc config MSSQL$quillanperson start= auto"),
            QStringLiteral("sc config SQLAgent$quillanperson start= auto"),
            QStringLiteral("sc start MSSQL$quillanperson"),
            QStringLiteral("sc start SQLAgent$quillanperson")};
}

void RunEngineStartCommands() {
    os::ServiceManager().runCommandLinesDetached(engineStartCommands());
}
