#include "start_options.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace {

bool isHeadlessSwitch(const char* argument) {
    const QByteArray text(argument);
    for (const char* prefix : {"--", "-", "/"}) {
        if (text.startsWith(prefix) &&
            text.mid(qstrlen(prefix)).compare("headless", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return !platform.startsWith("offscreen") && !platform.startsWith("minimal");
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QtMessageHandler platformHandler = nullptr;

bool isStartupNoise(QtMsgType type, const QString& message) {
    return type == QtWarningMsg &&
           (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
            message.contains(QLatin1String("systemTrayWindowChanged")));
}

void filterStartupNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!isStartupNoise(type, message))
        platformHandler(type, context, message);
}

} // namespace

bool runsHeadless(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (isHeadlessSwitch(argv[i]))
            return true;
    }
    return !displayAvailable();
}

void quietPlatformStartupNoise() {
    platformHandler = qInstallMessageHandler(filterStartupNoise);
}
