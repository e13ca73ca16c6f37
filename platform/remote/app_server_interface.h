// IAppServer, the interface of the remote dataset platform that every remote data module
// implements (the providers' calls), as type information. Any thread.
#pragma once

#include "remote/type_info.h"

namespace remote {

namespace AppServerDispid {
constexpr qint32 AS_ApplyUpdates = 20000000;
constexpr qint32 AS_GetRecords = 20000001;
constexpr qint32 AS_DataRequest = 20000002;
constexpr qint32 AS_GetProviderNames = 20000003;
constexpr qint32 AS_GetParams = 20000004;
constexpr qint32 AS_RowRequest = 20000005;
constexpr qint32 AS_Execute = 20000006;
} // namespace AppServerDispid

const InterfaceInfo& appServerInterface();

} // namespace remote
