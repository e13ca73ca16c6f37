// The class registry: one file per class in the system root's classes folder, holding what a
// client's creation request needs (CLSID, ProgID, local server, type library, AppID, category,
// the class factory's socket, the transports admitted). Written by registration, read by the
// socket server. Any thread.
#pragma once

#include "remote/type_info.h"

#include <QString>
#include <functional>
#include <optional>

namespace remote {

// The class's own registration step: called with true after the base values are written, and with
// false before the class is removed. Its values go through setValue() and deleteValue().
using RegistrationHook =
    std::function<void(bool registering, const QString& clsid, const QString& progId)>;

// What registration writes for a class besides what its type information says (CLSID, ProgID,
// description, type library, version): how its server runs it.
struct ClassRegistration {
    QString threadingModel = QStringLiteral("Apartment");
    QString localServer;   // full path of the server program; empty: the running program
    QString factorySocket; // the class factory's Unix socket; empty: the default for the ProgID
    RegistrationHook hook;
};

// A registered class as the registry holds it.
struct ClassEntry {
    QString clsid;
    QString progId;
    QString localServer;
    QString factorySocket;
    // The values "Sockets" and "Web" are "1": the socket and the HTTP transport are admitted.
    bool sockets = false;
    bool web = false;
};

namespace ClassRegistry {

// A CLSID for comparing: upper case, without braces.
QString bareClsid(QString clsid);
// The class's file in os::SystemRoot::classRegistryDir().
QString classFilePath(const QString& clsid);
// <progid in lower case>.sock in os::SystemRoot::factorySocketDir()
QString defaultFactorySocket(const QString& progId);

// Writes the base values of the contract's coclass, then runs the registration's hook. Throws
// os::Error "Error creating system registry entry" when a value cannot be written.
void registerClass(const TypeLibraryInfo& contract, const ClassRegistration& registration);
// Runs the hook, then removes the class's file. Values or files that are not there are no error;
// a file that stays throws os::Error "Error removing system registry entry".
void unregisterClass(const TypeLibraryInfo& contract, const ClassRegistration& registration);

// One value under the class's key (for hooks). setValue throws as registerClass does;
// deleteValue does nothing when the value or the class is not there.
void setValue(const QString& clsid, const QString& name, const QString& value);
void deleteValue(const QString& clsid, const QString& name);
QString value(const QString& clsid, const QString& name);

// The base step of a remote data module's hook: its AppID and the category of application
// servers, and their removal.
void registerRemoteDataModule(const QString& clsid);
void unregisterRemoteDataModule(const QString& clsid);

// The class registered under a ProgID or CLSID (with or without braces), both without regard to
// case. The name is only compared, never used as a path.
std::optional<ClassEntry> find(const QString& progIdOrClsid);

} // namespace ClassRegistry

} // namespace remote
