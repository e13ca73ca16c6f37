#include "os/startup_noise.h"

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace os {
namespace {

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

void quietPlatformStartupNoise() {
    platformHandler = qInstallMessageHandler(filterStartupNoise);
}

} // namespace os
