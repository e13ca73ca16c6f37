#include "setup_settings.h"

#include "engine/instance.h"
#include "os/data_protection.h"
#include "os/error.h"
#include "os/ini_file.h"

SetupSettings readSetupSettings(const QString& iniPath) {
    const os::IniFile ini(iniPath);
    SetupSettings settings;
    settings.instance = ini.read(QStringLiteral("Setup"), QStringLiteral("Instance"));
    if (settings.instance.isEmpty())
        settings.instance = engine::kDefaultInstance;
    settings.saPassword = os::DataProtection().unprotect(
        ini.read(QStringLiteral("Setup"), QStringLiteral("SAPassword")));
    if (settings.saPassword.isEmpty())
        throw os::Error(u"No password for the login sa: set SAPassword in section [Setup] of "_qs +
                        iniPath + u'.');
    return settings;
}

void runSetup(const SetupSettings& settings) {
    engine::installInstance(settings.instance, settings.saPassword);
}
