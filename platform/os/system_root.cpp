#include "os/system_root.h"

#include <QDir>

namespace os::SystemRoot {

namespace {

QString rootFromEnvironment() {
    // "/tmp/r/" becomes "/tmp/r", while "/" and an unset variable both end up empty.
    QString value = QDir::cleanPath(qEnvironmentVariable("VEVUVEVOD_ROOT"));
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

// Initialised on first use, which C++ makes safe when threads race to it.
QString& cachedRoot() {
    static QString root = rootFromEnvironment();
    return root;
}

} // namespace

QString root() {
    return cachedRoot();
}

void reload() {
    cachedRoot() = rootFromEnvironment();
}

// The separator is added here, so relative begins without one: an empty root and "etc/x" give
// "/etc/x".
QString path(const QString& relative) {
    return root() + QLatin1Char('/') + relative;
}

QString installSettingsFile() {
    return path(QStringLiteral("etc/vevuvevod/install.ini"));
}

QString machineKeyFile() {
    return path(QStringLiteral("etc/vevuvevod/machine.key"));
}

QString tlsCertificateFile() {
    return path(QStringLiteral("var/lib/vevuvevod/tls/server.crt"));
}

QString tlsKeyFile() {
    return path(QStringLiteral("var/lib/vevuvevod/tls/server.key"));
}

QString translationsDir() {
    return path(QStringLiteral("usr/share/vevuvevod/translations"));
}

QString classRegistryDir() {
    return path(QStringLiteral("etc/vevuvevod/classes"));
}

QString autostartFile() {
    return path(QStringLiteral("etc/xdg/autostart/vevuvevod.desktop"));
}

QString serviceRegistryDir() {
    return path(QStringLiteral("var/lib/vevuvevod/services"));
}

QString drivesDir() {
    return path(QStringLiteral("var/lib/vevuvevod/drives"));
}

QString engineDir() {
    return path(QStringLiteral("var/lib/vevuvevod/engine"));
}

QString factorySocketDir() {
    return path(QStringLiteral("var/lib/vevuvevod/sockets"));
}

QString controlSocketFile() {
    return path(QStringLiteral("run/vevuvevod/control.sock"));
}

} // namespace os::SystemRoot
