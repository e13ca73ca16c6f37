// Engine instances on this machine: a folder under the system root with the instance's master
// catalog, and the two services that run it. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace engine {

inline const QString kDefaultInstance = QStringLiteral("QUILLANPERSON");

// <NAME> in os::SystemRoot::engineDir() (instance names ignore case).
QString instanceFolder(const QString& instance);
// "MSSQL$<NAME>": the service that runs the instance.
QString engineServiceName(const QString& instance);
// The instance that a service runs when it is an engine service ("MSSQL$<NAME>", any case).
std::optional<QString> instanceOfEngineService(const QString& serviceName);
// "SQLAgent$<NAME>": the instance's agent service.
QString agentServiceName(const QString& instance);
// Whether the name can name an instance: 1 to 16 letters, digits, "_", "$" or "#".
bool isValidInstanceName(const QString& instance);
// Whether the instance has been installed on this machine.
bool instanceExists(const QString& instance);

// Installs an instance: its folder and master catalog with the login sa, and its two services,
// stopped and started by hand. Throws os::Error when the name is not valid, the password is
// empty, or the instance or one of its services exists already; nothing is left behind then.
void installInstance(const QString& instance, const QString& saPassword);

} // namespace engine
