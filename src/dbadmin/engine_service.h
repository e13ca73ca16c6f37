// The engine's services as the console sees them: the state word of a service and the four
// engine-start command lines. Any thread (nothing is kept between calls).
#pragma once

#include <QString>
#include <QStringList>

// The engine service whose state decides how the server comes up.
inline const QString kEngineServiceName = QStringLiteral("MSSQL$QUILLANPERSON");

// The state word of the named service: "error" when the service registry cannot be opened,
// "not_service" when the service cannot be opened, "not_status" when its state cannot be read,
// else "stop", "starting", "stopping", "running", "waiting" (continue pending), "pausewaiting",
// "paused" or "Unknown_Status". Every failure is folded into a word; it never throws.
QString QueryServiceState(const QString& serviceName);

// The state word of the engine that a connection string names. The embedded engine's is that of
// its service kEngineServiceName. A separate PostgreSQL server has no service on this machine:
// its word is "running" when it accepts connections, "starting" when it answers but refuses them
// (starting up, shutting down or recovering), "stop" when nothing answers, and "not_status" when
// the string names no server that could be asked. It is never "error" nor "not_service": the
// startup goes on to its probe, and the setup leaves the engine's installation out.
QString QueryEngineState(const QString& connectionString);

// The engine-start commands, in the order in which they are run.
QStringList engineStartCommands();

// Hands the engine-start commands to the service registry and returns at once: they are carried
// out one after another, in order, and their outcome is not looked at. A separate PostgreSQL
// server is started by its own machine's service manager, never by this program: for a
// connection string that names one, nothing is run.
void RunEngineStartCommands(const QString& connectionString);
