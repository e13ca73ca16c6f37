// What the installation settings (install.ini, [Install]) say about the vendor web service: the
// client package code, the code page of its documents, the time limits of its requests and the
// publisher certificate trusted for server updates. Any thread.
#pragma once

#include <QString>

namespace webservice {

// How long a request may take to connect (to send its request, from the start or from a
// redirect), and how long a transfer may go without receiving anything.
struct HttpLimits {
    int connectMs = 15000; // VendorConnectTimeout, in seconds there
    int readMs = 60000;    // VendorReadTimeout, in seconds there
};

struct VendorSettings {
    QString clientPackageCode;                // ClientPackageCode
    QString codePage = QStringLiteral("GBK"); // VendorCodePage
    HttpLimits limits;
    QString updatePublisherCert; // UpdatePublisherCert: path of a PEM certificate

    // The settings of install.ini under the system root; a missing or invalid value keeps the
    // default above.
    static VendorSettings fromInstallSettings();
};

} // namespace webservice
