#include "dbadmin/engine_service.h"

#include "engine/engine_choice.h"
#include "engine/server_state.h"
#include "os/service_manager.h"

QString QueryServiceState(const QString& serviceName) {
    // The registry folds every failure into its word: a registry that cannot be opened is
    // "error", as a service control manager that cannot be opened would be.
    return os::ServiceManager().stateWord(serviceName);
}

QString QueryEngineState(const QString& connectionString) {
    const std::optional<engine::ServerState> server = engine::separateServerState(connectionString);
    if (!server)
        return QueryServiceState(kEngineServiceName);
    switch (*server) {
    case engine::ServerState::Running:
        return QStringLiteral("running");
    case engine::ServerState::Starting:
        return QStringLiteral("starting");
    case engine::ServerState::Stopped:
        return QStringLiteral("stop");
    case engine::ServerState::Unknown:
        break;
    }
    return QStringLiteral("not_status");
}

QStringList engineStartCommands() {
    // Exact as the installation issues them too, including the blank after "start=".
    return {QStringLiteral("sc config MSSQL$quillanperson start= auto"),
            QStringLiteral("sc config SQLAgent$quillanperson start= auto"),
            QStringLiteral("sc start MSSQL$quillanperson"),
            QStringLiteral("sc start SQLAgent$quillanperson")};
}

void RunEngineStartCommands(const QString& connectionString) {
    if (engine::namesEmbeddedEngine(connectionString))
        os::ServiceManager().runCommandLinesDetached(engineStartCommands());
}
