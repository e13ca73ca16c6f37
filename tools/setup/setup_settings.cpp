/*
 * Links the stored sa password with the installation of the engine instance. Quiet mode goes
 * through runStoredSetup(); for the window, windowSetup() looks at the stored settings once and
 * returns the matching action to run later. The paths that install end in runSetup().
 */
#include "setup_settings.h"

#include "engine/instance.h"
#include "os/error.h"
#include "os/install_settings.h"
#include "os/system_root.h"

SetupSettings storedSetupSettings() {
    return {engine::kDefaultInstance, os::InstallSettings().engineAdminPassword()};
}

void runSetup(const SetupSettings& settings) {
    engine::installInstance(settings.instance, settings.saPassword);
}

void runStoredSetup() {
    const SetupSettings settings = storedSetupSettings();
    if (settings.saPassword.isEmpty())
        throw os::Error(u"No password for the login sa: the installation setting "
                        u"EngineAdminPassword in "_qs +
                        os::SystemRoot::installSettingsFile() + u" is not set."_qs);
    runSetup(settings);
}

void runSetupStoringPassword(const SetupSettings& settings) {
    if (settings.saPassword.isEmpty())
        throw os::Error(QStringLiteral("The login sa needs a password."));
    if (engine::instanceExists(settings.instance))
        throw os::Error(u"The engine instance "_qs + settings.instance.toUpper() +
                        u" is installed already."_qs);
    // Stored before installing: if runSetup() then fails, the password stays stored, and the next
    // windowSetup() finds it and no longer asks.
    os::InstallSettings().storeEngineAdminPassword(settings.saPassword);
    runSetup(settings);
}

WindowSetup windowSetup() {
    try {
        const SetupSettings stored = storedSetupSettings();
        if (stored.saPassword.isEmpty())
            return {true, [instance = stored.instance](const QString& typed) {
                        runSetupStoringPassword({instance, typed});
                    }};
        return {false, [stored](const QString&) { runSetup(stored); }};
    } catch (const os::Error& e) {
        // The error is kept as text and thrown again on confirmation, so the window can still open
        // and show it.
        return {false, [message = e.message()](const QString&) { throw os::Error(message); }};
    }
}
