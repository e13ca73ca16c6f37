/*
 * Reads the vendor settings over the struct's defaults, checking the code page and the two time
 * limits before they replace anything.
 */
#include "webservice/vendor_settings.h"

#include "os/install_settings.h"

#include <QStringDecoder>

namespace webservice {

namespace {

// A limit in whole seconds from 1 to a day, else the fallback (in milliseconds).
int milliseconds(const os::InstallSettings& install, const QString& key, int fallbackMs) {
    // The upper bound also keeps the product below within int: 86400 s gives 86400000 ms.
    constexpr int kDay = 86400;
    bool ok = false;
    const int seconds = install.value(key).toInt(&ok);
    // "20" gives 20000; "0", "90000", an empty value or text that is no number gives fallbackMs.
    return ok && seconds >= 1 && seconds <= kDay ? seconds * 1000 : fallbackMs;
}

} // namespace

VendorSettings VendorSettings::fromInstallSettings() {
    const os::InstallSettings install;
    VendorSettings s;
    s.clientPackageCode = install.value(QStringLiteral("ClientPackageCode"));
    const QString codePage = install.value(QStringLiteral("VendorCodePage"));
    // Only a name that QStringDecoder knows replaces the default, since FetchUrl builds its
    // decoder from it.
    if (QStringDecoder(codePage.toUtf8().constData()).isValid())
        s.codePage = codePage;
    s.limits.connectMs =
        milliseconds(install, QStringLiteral("VendorConnectTimeout"), s.limits.connectMs);
    s.limits.readMs = milliseconds(install, QStringLiteral("VendorReadTimeout"), s.limits.readMs);
    s.updatePublisherCert = install.value(QStringLiteral("UpdatePublisherCert"));
    return s;
}

} // namespace webservice
