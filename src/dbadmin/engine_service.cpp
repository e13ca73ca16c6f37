#include "dbadmin/engine_service.h"

#include "engine/engine_choice.h"
#include "engine/server_state.h"
#include "os/service_manager.h"

QString QueryServiceState(const QString& serviceName) {
    // The registry folds every failure into its word: a registry that cannot be opened is
    // "error", as a service control manager that cannot be opened would be.
    return os::ServiceManager().stateWord(serviceName);
}

namespace {

struct StateWord {
    EngineState state;
    const char16_t* word;
};

constexpr StateWord kStateWords[] = {
    {EngineState::RegistryError, u"error"},       {EngineState::NotService, u"not_service"},
    {EngineState::NotStatus, u"not_status"},      {EngineState::Stopped, u"stop"},
    {EngineState::Starting, u"starting"},         {EngineState::Stopping, u"stopping"},
    {EngineState::Running, u"running"},           {EngineState::ContinuePending, u"waiting"},
    {EngineState::PausePending, u"pausewaiting"}, {EngineState::Paused, u"paused"},
    {EngineState::Unknown, u"Unknown_Status"},
};

// The state that the service registry's word stands for.
EngineState stateOfWord(const QString& word) {
    for (const StateWord& entry : kStateWords) {
        if (word == QStringView(entry.word))
            return entry.state;
    }
    return EngineState::Unknown;
}

} // namespace

QString engineStateWord(EngineState state) {
    for (const StateWord& entry : kStateWords) {
        if (entry.state == state)
            return QString::fromUtf16(entry.word);
    }
    return QStringLiteral("Unknown_Status");
}

EngineState queryEngineState(const QString& connectionString) {
    const std::optional<engine::ServerState> server = engine::separateServerState(connectionString);
    if (!server)
        return stateOfWord(QueryServiceState(kEngineServiceName));
    switch (*server) {
    case engine::ServerState::Running:
        return EngineState::Running;
    case engine::ServerState::Starting:
        return EngineState::Starting;
    case engine::ServerState::Stopped:
        return EngineState::Stopped;
    case engine::ServerState::Unknown:
        break;
    }
    return EngineState::NotStatus;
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
