// What the engine's setup program installs: the instance QUILLANPERSON with the login sa, whose
// password is the installation setting EngineAdminPassword (install.ini under the system root,
// protected form). The password never ships with the program. Any thread.
#pragma once

#include <QString>
#include <functional>

struct SetupSettings {
    QString instance;
    QString saPassword;
};

// The default instance with the stored sa password; saPassword is empty when the installation
// holds none. Throws os::Error when the stored password is damaged.
SetupSettings storedSetupSettings();

// Installs the instance with its sa login and its two services. Throws os::Error, also for an
// empty password.
void runSetup(const SetupSettings& settings);

// Quiet mode: installs with the stored password. Throws os::Error, installing nothing, when the
// installation holds none.
void runStoredSetup();

// For an installation without a stored sa password: stores settings.saPassword as
// EngineAdminPassword, in protected form, and installs with it. Throws os::Error, and stores
// nothing, when the password is empty or the instance exists already: the stored password is
// always the password of the installed instance.
void runSetupStoringPassword(const SetupSettings& settings);

// What the setup window does when the user confirms: asksPassword when the installation holds
// no sa password, and then install stores the typed one and installs with it
// (runSetupStoringPassword); else install ignores its argument and installs with the stored
// password. A damaged stored password makes install fail with its message.
struct WindowSetup {
    bool asksPassword = false;
    std::function<void(const QString& typedPassword)> install;
};
WindowSetup windowSetup();
