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

// The engine-start commands, in the order in which they are run.
QStringList engineStartCommands();

// Hands the engine-start commands to the service registry and returns at once: they are carried
// out one after another, in order, and their outcome is not looked at.
void RunEngineStartCommands();
