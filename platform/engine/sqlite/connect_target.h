// What a connection string asks for: the instance on this machine, the login and the catalog.
// Any thread.
#pragma once

#include <QString>

namespace engine {

struct ConnectTarget {
    QString dataSource; // as written in the string
    QString instance;   // upper case
    QString login;
    QString password;
    QString catalog; // empty: the login's default database
};

// Reads the items of an OLE DB connection string for this engine's provider. Throws EngineError:
// ProviderUnknown for another provider, InstanceUnknown for a data source that is not an instance
// on this machine.
ConnectTarget connectTarget(const QString& connectionString);

} // namespace engine
