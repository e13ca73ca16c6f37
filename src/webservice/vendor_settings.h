// What the installation settings (install.ini, [Install]) say about the vendor web service: the
// client package code, the code page of its documents, the limits of its requests and the
// publisher certificate trusted for server updates. Any thread.
#pragma once

#include <QString>
#include <QtGlobal>

namespace webservice {

// How long a request may take to connect (to send its request, from the start or from a
// redirect), how long a transfer may go without receiving anything, and how long a document's
// whole transfer may take, however steadily it trickles.
struct HttpLimits {
    int connectMs = 15000;  // VendorConnectTimeout, in seconds there
    int readMs = 60000;     // VendorReadTimeout, in seconds there
    int transferMs = 60000; // VendorTransferTimeout, in seconds there
};

// How large a download may be, and the slowest rate it is allowed: its whole transfer may take
// HttpLimits::transferMs plus its size (the announced Content-Length, else maxBytes) at that rate.
struct DownloadLimits {
    qint64 maxBytes = qint64(256) << 20;          // VendorDownloadMaxSize, in MiB there
    qint64 minBytesPerSecond = qint64(256) << 10; // VendorDownloadMinRate, in KiB/s there
};

struct VendorSettings {
    QString clientPackageCode;                // ClientPackageCode
    QString codePage = QStringLiteral("GBK"); // VendorCodePage
    HttpLimits limits;
    DownloadLimits downloadLimits;
    QString updatePublisherCert; // UpdatePublisherCert: path of a PEM certificate

    // The settings of install.ini under the system root; a missing or invalid value keeps the
    // default above.
    static VendorSettings fromInstallSettings();
};

} // namespace webservice
