/*
 * Each getter reads the file afresh through value(), so a change on disk shows at the next call.
 * Only the password passes through protection_, on its way in and on its way out.
 */
#include "os/install_settings.h"

#include "os/error.h"
#include "os/system_root.h"

#include <QDir>
#include <QFileInfo>

namespace os {

namespace {

const QString kSection = QStringLiteral("Install");

} // namespace

InstallSettings::InstallSettings()
    : InstallSettings(SystemRoot::installSettingsFile(), DataProtection()) {}

InstallSettings::InstallSettings(QString iniPath, DataProtection protection)
    : ini_(std::move(iniPath))
    , protection_(std::move(protection)) {}

QString InstallSettings::value(const QString& key) const {
    return ini_.read(kSection, key);
}

QString InstallSettings::vendorBaseUrl() const {
    QString url = value(QStringLiteral("VendorBaseUrl"));
    // A loop, so that "host//" also becomes "host"; an empty value ends it at once.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString InstallSettings::engineAdminPassword() const {
    return protection_.unprotect(value(QStringLiteral("EngineAdminPassword")));
}

void InstallSettings::storeEngineAdminPassword(const QString& clear) const {
    const QString folder = QFileInfo(ini_.path()).absolutePath();
    // mkpath also succeeds when the folder already exists, so only a real failure throws, before
    // the password is protected or written.
    if (!QDir().mkpath(folder))
        throw Error(u"Unable to write to "_qs + QFileInfo(ini_.path()).absoluteFilePath());
    ini_.write(kSection, QStringLiteral("EngineAdminPassword"), protection_.protect(clear));
}

QString InstallSettings::driveFolder(QChar letter) const {
    // For 'x' or 'X' the key is DriveX, while the fallback folder ends in the lower-case "/x".
    const QString configured = value(QStringLiteral("Drive") + letter.toUpper());
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return SystemRoot::drivesDir() + QLatin1Char('/') + letter.toLower();
}

} // namespace os
