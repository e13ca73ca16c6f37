/*
 * Ties the class to its registration hook, which sets or removes two transport values around the
 * base step for the remote data module.
 */
#include "appserver/halvex_class.h"

namespace appserver {

remote::ClassRegistration halvexServerRegistration() {
    remote::ClassRegistration registration;
    registration.hook = &UpdateRegistry;
    return registration;
}

void UpdateRegistry(bool registering, const QString& clsid, const QString& /*progId*/) {
    using namespace remote::ClassRegistry;
    if (registering) {
        registerRemoteDataModule(clsid);
        setValue(clsid, QStringLiteral("Sockets"), QStringLiteral("1"));
        setValue(clsid, QStringLiteral("Web"), QStringLiteral("1"));
    } else {
        // Runs in the reverse order of registering, so the base step is undone last.
        deleteValue(clsid, QStringLiteral("Sockets"));
        deleteValue(clsid, QStringLiteral("Web"));
        unregisterRemoteDataModule(clsid);
    }
}

} // namespace appserver
