// One HTTP GET, waited for on the calling thread while its event loop keeps running: timers,
// clicks and other requests are served meanwhile, and a nested request runs to its end inside the
// wait. Redirects are followed; the User-Agent is "Mozilla/5.0". GUI thread (any thread with an
// event loop).
#pragma once

#include "webservice/vendor_settings.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace webservice {

// The largest document a vendor request may bring (1 MiB): the three documents of a refresh are
// a line of news, a link and the versions.
inline constexpr qint64 kDocumentMaxBytes = qint64(1) << 20;

// The whole response body, unchanged. Throws os::Error naming url and the reason on every failure:
// no network, host not found, connection refused or broken (a body cut off included), a final
// status that is not a success, a connection not made or a transfer making no progress within
// limits, a whole transfer past HttpLimits::transferMs, a body larger than kDocumentMaxBytes, and
// the program's end requested during the wait.
QByteArray httpGet(const QString& url, const HttpLimits& limits);

// Receives a download's body piece by piece as it arrives; false stops the transfer (the receiver
// keeps the reason).
using BodySink = std::function<bool(const QByteArray& piece)>;

// Like httpGet, but the body goes to sink as it arrives instead of into memory, and the limits of
// a download apply: an announced Content-Length above DownloadLimits::maxBytes fails before the
// first byte, a body growing past it fails at once, and the whole transfer may take
// HttpLimits::transferMs plus the size (announced, else the maximum) at the slowest rate allowed.
// A sink that returns false fails the request too. What sink received before a failure is the
// caller's to throw away.
void httpDownload(const QString& url, const HttpLimits& limits, const DownloadLimits& download,
                  const BodySink& sink);

} // namespace webservice
