/*
 * Describes the IAppServer interface as data: its identity and, for each method, the dispatch id,
 * name, parameters in call order, result type and help text. Small helpers build the parameter
 * entries, build() assembles the description, and appServerInterface() hands out one shared
 * instance.
 */
#include "remote/app_server_interface.h"

namespace remote {

namespace {

ParamInfo in(const char* name, ValueType type) {
    return {QLatin1String(name), type, ParamDirection::In};
}
ParamInfo out(const char* name, ValueType type) {
    return {QLatin1String(name), type, ParamDirection::Out};
}
// Takes no type, unlike in() and out(): in-out parameters are Variant throughout this interface.
ParamInfo inOut(const char* name) {
    return {QLatin1String(name), ValueType::Variant, ParamDirection::InOut};
}

InterfaceInfo build() {
    using enum ValueType;
    using namespace AppServerDispid;
    InterfaceInfo info;
    info.name = QStringLiteral("IAppServer");
    info.iid = QStringLiteral("{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}");
    info.version = QStringLiteral("1.0");
    info.typeFlags = 0x1140;
    info.help = QStringLiteral("Remote dataset provider access");
    // Shared by the six methods that address a provider; AS_GetProviderNames takes no parameters.
    const auto provider = in("ProviderName", Text);
    // The ids come from AppServerDispid, so a method added here needs its constant there.
    // AS_Execute has the result type None: what it gives back travels in its in-out parameters
    // Params and OwnerData.
    info.methods = {
        {AS_ApplyUpdates,
         QStringLiteral("AS_ApplyUpdates"),
         {provider, in("Delta", Variant), in("MaxErrors", Integer), out("ErrorCount", Integer),
          inOut("OwnerData")},
         Variant,
         QStringLiteral("Applies a delta to a provider's tables")},
        {AS_GetRecords,
         QStringLiteral("AS_GetRecords"),
         {provider, in("Count", Integer), out("RecsOut", Integer), in("Options", Integer),
          in("CommandText", Text), inOut("Params"), inOut("OwnerData")},
         Variant,
         QStringLiteral("Reads a data packet of a provider")},
        {AS_DataRequest,
         QStringLiteral("AS_DataRequest"),
         {provider, in("Data", Variant)},
         Variant,
         QStringLiteral("Passes data to a provider")},
        {AS_GetProviderNames,
         QStringLiteral("AS_GetProviderNames"),
         {},
         Variant,
         QStringLiteral("Lists the exported providers")},
        {AS_GetParams,
         QStringLiteral("AS_GetParams"),
         {provider, inOut("OwnerData")},
         Variant,
         QStringLiteral("Reads a provider's parameters")},
        {AS_RowRequest,
         QStringLiteral("AS_RowRequest"),
         {provider, in("Row", Variant), in("RequestType", Integer), inOut("OwnerData")},
         Variant,
         QStringLiteral("Reads details of one row")},
        {AS_Execute,
         QStringLiteral("AS_Execute"),
         {provider, in("CommandText", Text), inOut("Params"), inOut("OwnerData")},
         None,
         QStringLiteral("Runs a provider's command")},
    };
    return info;
}

} // namespace

const InterfaceInfo& appServerInterface() {
    // Built on the first call; C++ makes concurrent first calls wait for that one initialization.
    // The reference stays valid until the program's static objects are destroyed.
    static const InterfaceInfo info = build();
    return info;
}

} // namespace remote
