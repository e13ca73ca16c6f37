// The installation's settings in install.ini (section [Install]) under the system root, written by
// the installation and read-only to the program. A missing file or key reads empty and the
// documented default applies. Any thread.
#pragma once

#include "os/data_protection.h"
#include "os/ini_file.h"

#include <QString>

namespace os {

class InstallSettings {
public:
    // install.ini at SystemRoot::installSettingsFile(), its secrets under the machine key.
    InstallSettings();
    InstallSettings(QString iniPath, DataProtection protection);

    QString value(const QString& key) const;

    // Scheme and host of the vendor web service, without a trailing "/". Default: empty.
    QString vendorBaseUrl() const;
    // The engine's sa password, restored from its protected form (a clear value is used as it
    // is). Throws os::Error when the stored value is damaged.
    QString engineAdminPassword() const;
    // Stores the engine's sa password as EngineAdminPassword, in protected form; the file is
    // replaced atomically and its other lines stay as they are. Only the installation's own tools
    // (the engine setup program) write this setting. Throws os::Error when it cannot be written.
    void storeEngineAdminPassword(const QString& clear) const;
    // The folder that stands in for a drive: DriveX, else <root>/var/lib/vevuvevod/drives/x.
    QString driveFolder(QChar letter) const;

private:
    IniFile ini_;
    DataProtection protection_;
};

} // namespace os
