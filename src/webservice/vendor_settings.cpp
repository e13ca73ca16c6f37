#include "webservice/vendor_settings.h"

#include "os/install_settings.h"

#include <QStringDecoder>

namespace webservice {

namespace {

// A whole number from 1 to maximum, else the fallback.
qint64 positive(const os::InstallSettings& install, const QString& key, qint64 maximum,
                qint64 fallback) {
    bool ok = false;
    const qint64 value = install.value(key).toLongLong(&ok);
    return ok && value >= 1 && value <= maximum ? value : fallback;
}

// A limit in whole seconds from 1 to a day, else the fallback (in milliseconds).
int milliseconds(const os::InstallSettings& install, const QString& key, int fallbackMs) {
    constexpr qint64 kDay = 86400;
    return int(positive(install, key, kDay, fallbackMs / 1000) * 1000);
}

} // namespace

VendorSettings VendorSettings::fromInstallSettings() {
    const os::InstallSettings install;
    VendorSettings s;
    s.clientPackageCode = install.value(QStringLiteral("ClientPackageCode"));
    const QString codePage = install.value(QStringLiteral("VendorCodePage"));
    if (QStringDecoder(codePage.toUtf8().constData()).isValid())
        s.codePage = codePage;
    s.limits.connectMs =
        milliseconds(install, QStringLiteral("VendorConnectTimeout"), s.limits.connectMs);
    s.limits.readMs = milliseconds(install, QStringLiteral("VendorReadTimeout"), s.limits.readMs);
    s.limits.transferMs =
        milliseconds(install, QStringLiteral("VendorTransferTimeout"), s.limits.transferMs);
    constexpr qint64 kMaxMiB = 2047; // below 2 GiB, which the signature check reads at once
    constexpr qint64 kMaxKiBPerSecond = 1 << 30;
    s.downloadLimits.maxBytes = positive(install, QStringLiteral("VendorDownloadMaxSize"), kMaxMiB,
                                         s.downloadLimits.maxBytes >> 20)
                                << 20;
    s.downloadLimits.minBytesPerSecond =
        positive(install, QStringLiteral("VendorDownloadMinRate"), kMaxKiBPerSecond,
                 s.downloadLimits.minBytesPerSecond >> 10)
        << 10;
    s.updatePublisherCert = install.value(QStringLiteral("UpdatePublisherCert"));
    return s;
}

} // namespace webservice
