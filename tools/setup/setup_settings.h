// The settings of the engine's setup program: setup.ini beside the program, section [Setup], key
// SAPassword (the sa password, protected as the installation protects passwords, or in clear) and
// optionally Instance (default QUILLANPERSON). Any thread.
#pragma once

#include <QString>

struct SetupSettings {
    QString instance;
    QString saPassword;
};

// Reads the settings file. Throws os::Error when it gives no sa password or a damaged one.
SetupSettings readSetupSettings(const QString& iniPath);

// Installs the instance with its sa login and its two services. Throws os::Error.
void runSetup(const SetupSettings& settings);
