/*
 * Describes the type library and routes calls to the C++ interface by DISPID. typeLibrary() builds
 * the description on first use and keeps it for the life of the program; its interface entry links
 * to the IAppServer description as base. The method table and the switch in dispatch() share the
 * Dispid constants but are separate lists, so a new method needs an entry in both.
 */
#include "appserver/Halvex_Server_TLB.h"

#include "remote/app_server_interface.h"

namespace Halvex_Server_TLB {

namespace {

// Major 1 and minor 0 give "1.0".
QString version() {
    return QStringLiteral("%1.%2").arg(Halvex_ServerMajorVersion).arg(Halvex_ServerMinorVersion);
}

remote::ParamInfo text(const char* name) {
    return {QLatin1String(name), remote::ValueType::Text, remote::ParamDirection::In};
}

// The result type is fixed to Text, which matches the QString that the interface's methods return
// and dispatch() passes on.
remote::MethodInfo method(qint32 dispid, const char* name, QList<remote::ParamInfo> params,
                          const char* help) {
    return {dispid, QLatin1String(name), std::move(params), remote::ValueType::Text,
            QLatin1String(help)};
}

remote::InterfaceInfo buildInterface() {
    remote::InterfaceInfo info;
    info.name = QStringLiteral("IHalvexServer");
    info.iid = QLatin1String(IID_IHalvexServer);
    info.version = version();
    // The sum of 0x40 (dual), 0x100 (OLE automation) and 0x1000 (dispatchable).
    info.typeFlags = 0x1140; // dual, OLE automation, dispatchable
    info.help = QStringLiteral("Dispatch interface for HalvexServer Object");
    // Only the address is stored, so the base description must live as long as this one.
    info.base = &remote::appServerInterface();
    info.methods = {
        method(Dispid::DOSQL, "DOSQL", {text("aSQL")}, "Executes one statement"),
        method(Dispid::GenSER, "GenSER", {text("ParamName")}, "Draws the next value of a counter"),
        method(Dispid::GetServerStat, "GetServerStat", {text("Str1")}, "Server state"),
        method(Dispid::GetClientNewVer, "GetClientNewVer", {text("Str2")}, "Newest client version"),
        method(Dispid::GetServerMessage1, "GetServerMessage1", {text("Str3")}, "Server message 1"),
        method(Dispid::GetServerMessage2, "GetServerMessage2", {text("Str4")}, "Server message 2"),
        method(Dispid::GetClientLoginLog, "GetClientLoginLog",
               {text("StrClientComputer"), text("StrClientIP"), text("StrClientAccount")},
               "Records a client login in the server log"),
    };
    return info;
}

remote::TypeLibraryInfo buildLibrary() {
    // Static because the library keeps a pointer to it; a plain local would leave that pointer
    // dangling after the return.
    static const remote::InterfaceInfo interface = buildInterface();
    remote::TypeLibraryInfo library;
    library.name = QStringLiteral("Halvex_Server");
    library.libid = QLatin1String(LIBID_Halvex_Server);
    library.version = version();
    library.lcid = 0x409;
    library.help = QStringLiteral("Halvex_Server Library");
    library.imports = {
        {QStringLiteral("stdole2.tlb"), QStringLiteral("{00020430-0000-0000-C000-000000000046}"),
         QStringLiteral("2.0")},
        {QStringLiteral("MIDAS.DLL"), QStringLiteral("{83F57D68-CA9A-11D2-9088-00C04FA35CFA}"),
         QStringLiteral("1.0")},
    };
    library.interface = &interface;
    const QString coclass = QStringLiteral("HalvexServer");
    library.coclass = {coclass,
                       QLatin1String(CLASS_HalvexServer),
                       library.name + u'.' + coclass,
                       version(),
                       0x2, // can be created
                       QStringLiteral("HalvexServer Object")};
    return library;
}

} // namespace

const remote::TypeLibraryInfo& typeLibrary() {
    // C++ initialises a local static once even when several threads arrive together; the others
    // wait, and later calls only read.
    static const remote::TypeLibraryInfo library = buildLibrary();
    return library;
}

const remote::InterfaceInfo& IHalvexServerInfo() {
    // Never null, since buildLibrary() sets the pointer.
    return *typeLibrary().interface;
}

bool dispatch(IHalvexServer& server, const remote::Call& call, remote::Reply& reply) {
    const QVariantList& a = call.arguments;
    // at() needs an existing index, so the call must already carry as many arguments as the table
    // declares: three for GetClientLoginLog, one for the others.
    const auto arg = [&](qsizetype i) { return a.at(i).toString(); };
    // Only the number is compared, not the interface it came from, so inherited methods must not
    // use DISPIDs 1 to 7.
    switch (call.method.dispid) {
    case Dispid::DOSQL:
        reply.setResult(server.DOSQL(arg(0)));
        return true;
    case Dispid::GenSER:
        reply.setResult(server.GenSER(arg(0)));
        return true;
    case Dispid::GetServerStat:
        reply.setResult(server.GetServerStat(arg(0)));
        return true;
    case Dispid::GetClientNewVer:
        reply.setResult(server.GetClientNewVer(arg(0)));
        return true;
    case Dispid::GetServerMessage1:
        reply.setResult(server.GetServerMessage1(arg(0)));
        return true;
    case Dispid::GetServerMessage2:
        reply.setResult(server.GetServerMessage2(arg(0)));
        return true;
    case Dispid::GetClientLoginLog:
        reply.setResult(server.GetClientLoginLog(arg(0), arg(1), arg(2)));
        return true;
    default:
        // The reply is untouched here, so the caller can still answer the call another way.
        return false;
    }
}

} // namespace Halvex_Server_TLB
