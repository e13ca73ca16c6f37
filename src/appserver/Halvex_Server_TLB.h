// The contract that clients are built against: the type library Halvex_Server with the interface
// IHalvexServer (extending IAppServer) and the coclass HalvexServer, its identifiers and DISPIDs,
// and the seven methods as a C++ interface with their dispatch from the wire. Any thread.
#pragma once

#include "remote/reply.h"
#include "remote/server_object.h"
#include "remote/type_info.h"

#include <QString>

namespace Halvex_Server_TLB {

constexpr int Halvex_ServerMajorVersion = 1;
constexpr int Halvex_ServerMinorVersion = 0;

constexpr char LIBID_Halvex_Server[] = "{81200601-0580-4FA4-9B16-E3EE8CEE7AED}";
constexpr char IID_IHalvexServer[] = "{88200601-0583-4F6F-9A68-336083D1EE90}";
constexpr char CLASS_HalvexServer[] = "{87200601-0596-4A4D-9735-E98E6E79CEC4}";

namespace Dispid {
constexpr qint32 DOSQL = 1;
constexpr qint32 GenSER = 2;
constexpr qint32 GetServerStat = 3;
constexpr qint32 GetClientNewVer = 4;
constexpr qint32 GetServerMessage1 = 5;
constexpr qint32 GetServerMessage2 = 6;
constexpr qint32 GetClientLoginLog = 7;
} // namespace Dispid

// The whole type information, as clients receive it and as the class is registered. The library,
// its interface and its coclass carry the library's version; the coclass's ProgID is the
// library's name, a point and the coclass's name ("Halvex_Server.HalvexServer").
const remote::TypeLibraryInfo& typeLibrary();
const remote::InterfaceInfo& IHalvexServerInfo();

// The seven methods of IHalvexServer: each takes its input texts and returns its ResultValue.
class IHalvexServer {
public:
    virtual ~IHalvexServer() = default;
    virtual QString DOSQL(const QString& aSQL) = 0;
    virtual QString GenSER(const QString& ParamName) = 0;
    virtual QString GetServerStat(const QString& Str1) = 0;
    virtual QString GetClientNewVer(const QString& Str2) = 0;
    virtual QString GetServerMessage1(const QString& Str3) = 0;
    virtual QString GetServerMessage2(const QString& Str4) = 0;
    virtual QString GetClientLoginLog(const QString& StrClientComputer, const QString& StrClientIP,
                                      const QString& StrClientAccount) = 0;
};

// Carries out a call of one of the seven methods on server and sets its result; false when the
// call is not one of them (an IAppServer call). Whatever the method throws passes through.
bool dispatch(IHalvexServer& server, const remote::Call& call, remote::Reply& reply);

} // namespace Halvex_Server_TLB
