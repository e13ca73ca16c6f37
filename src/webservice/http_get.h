// One HTTP GET, waited for on the calling thread while its event loop keeps running: timers,
// clicks and other requests are served meanwhile, and a nested request runs to its end inside the
// wait. Redirects are followed; the User-Agent is "Mozilla/5.0". GUI thread (any thread with an
// event loop).
#pragma once

#include "webservice/vendor_settings.h"

#include <QByteArray>
#include <QString>

namespace webservice {

// The whole response body, unchanged. Throws os::Error naming url and the reason on every failure:
// no network, host not found, connection refused or broken (a body cut off included), a final
// status that is not a success, a connection not made or a transfer making no progress within
// limits, and the program's end requested during the wait.
QByteArray httpGet(const QString& url, const HttpLimits& limits);

} // namespace webservice
