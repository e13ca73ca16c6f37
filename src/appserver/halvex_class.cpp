#include "appserver/halvex_class.h"

#include "appserver/Halvex_Server_TLB.h"

namespace appserver {

remote::ClassRegistration halvexServerRegistration() {
    const remote::TypeLibraryInfo& library = Halvex_Server_TLB::typeLibrary();
    remote::ClassRegistration registration;
    registration.clsid = library.coclass.clsid;
    registration.progId = library.coclass.progId;
    registration.description = library.coclass.help;
    registration.typeLibrary = library.libid;
    registration.version = library.version;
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
        deleteValue(clsid, QStringLiteral("Sockets"));
        deleteValue(clsid, QStringLiteral("Web"));
        unregisterRemoteDataModule(clsid);
    }
}

} // namespace appserver
