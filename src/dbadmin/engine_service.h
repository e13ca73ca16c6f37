// The engine's services as the administration sees them: the state of a service and of the
// engine, and the four engine-start command lines. Any thread (nothing is kept between calls).
#pragma once

#include <QString>
#include <QStringList>

// The engine service whose state decides how the server comes up.
inline const QString kEngineServiceName = QStringLiteral("MSSQL$QUILLANPERSON");

// The state of a service or of the engine. Its word (engineStateWord) is what the status shows.
enum class EngineState {
    RegistryError,   // "error": the service registry cannot be opened
    NotService,      // "not_service": the service cannot be opened (not installed)
    NotStatus,       // "not_status": its state cannot be read
    Stopped,         // "stop"
    Starting,        // "starting"
    Stopping,        // "stopping"
    Running,         // "running"
    ContinuePending, // "waiting"
    PausePending,    // "pausewaiting"
    Paused,          // "paused"
    Unknown,         // "Unknown_Status"
};

// The state's word, as the status shows it.
QString engineStateWord(EngineState state);

// The state word of the named service: "error" when the service registry cannot be opened,
// "not_service" when the service cannot be opened, "not_status" when its state cannot be read,
// else "stop", "starting", "stopping", "running", "waiting" (continue pending), "pausewaiting",
// "paused" or "Unknown_Status". Every failure is folded into a word; it never throws.
QString QueryServiceState(const QString& serviceName);

// The state of the engine that a connection string names. The embedded engine's is that of its
// service kEngineServiceName. A separate PostgreSQL server has no service on this machine: it is
// Running when it accepts connections, Starting when it answers but refuses them (starting up,
// shutting down or recovering), Stopped when nothing answers, and NotStatus when the string
// names no server that could be asked. It is never RegistryError nor NotService: the startup
// goes on to its probe, and the setup leaves the engine's installation out.
EngineState queryEngineState(const QString& connectionString);

// The engine-start commands, in the order in which they are run.
QStringList engineStartCommands();

// Hands the engine-start commands to the service registry and returns at once: they are carried
// out one after another, in order, and their outcome is not looked at. A separate PostgreSQL
// server is started by its own machine's service manager, never by this program: for a
// connection string that names one, nothing is run.
void RunEngineStartCommands(const QString& connectionString);
