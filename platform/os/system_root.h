// The fixed absolute places of the system, all below one system root (VEVUVEVOD_ROOT, default "/").
// Any thread.
#pragma once

#include <QString>

namespace os::SystemRoot {

// The root folder without a trailing separator ("" stands for "/"). VEVUVEVOD_ROOT is read once
// per process, at the first call: the environment is never read while other threads may change it.
QString root();
// The root joined with a relative place, e.g. path("etc/vevuvevod/install.ini").
QString path(const QString& relative);

QString installSettingsFile(); // etc/vevuvevod/install.ini
QString machineKeyFile();      // etc/vevuvevod/machine.key
QString tlsCertificateFile();  // var/lib/vevuvevod/tls/server.crt: the server's own, made at setup
QString tlsKeyFile();          // var/lib/vevuvevod/tls/server.key
QString classRegistryDir();    // etc/vevuvevod/classes
QString translationsDir();     // usr/share/vevuvevod/translations: Qt's texts the package ships
QString autostartFile();       // etc/xdg/autostart/vevuvevod.desktop
QString serviceRegistryDir();  // var/lib/vevuvevod/services
QString drivesDir();           // var/lib/vevuvevod/drives
QString engineDir();           // var/lib/vevuvevod/engine: one folder per engine instance
QString factorySocketDir();    // var/lib/vevuvevod/sockets: the class factories' Unix sockets
QString controlSocketFile();   // run/vevuvevod/control.sock: the running console's control socket

// For tests only, which point the root at a temporary folder between test functions: reads
// VEVUVEVOD_ROOT again. Only while no other thread of the process can be using the root.
void reload();

} // namespace os::SystemRoot
