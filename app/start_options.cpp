#include "start_options.h"

#include "console/core/standard_error.h"
#include "display_probe.h"
#include "state/server_log.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace {

// The switch as --name, -name or /name, in any case.
bool isSwitch(const char* argument, const char* name) {
    const QByteArray text(argument);
    // The whole rest after the prefix must match: "--setup" fits at "--", while "--setup=1" fits
    // at none.
    for (const char* prefix : {"--", "-", "/"}) {
        if (text.startsWith(prefix) &&
            text.mid(qstrlen(prefix)).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool hasSwitch(int argc, char* argv[], const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (isSwitch(argv[i], name))
            return true;
    }
    return false;
}

bool displayAvailable() {
    // A platform named here outranks the display variables: "xcb" counts as a display even with
    // DISPLAY unset.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return !platform.startsWith("offscreen") && !platform.startsWith("minimal");
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

bool setupRequested(int argc, char* argv[]) {
    return hasSwitch(argc, argv, "setup");
}

bool serviceRequested(int argc, char* argv[]) {
    return hasSwitch(argc, argv, "service");
}

bool windowRequested(int argc, char* argv[]) {
    return !hasSwitch(argc, argv, "headless") && !serviceRequested(argc, argv) &&
           !setupRequested(argc, argv) && displayAvailable();
}

bool runsHeadless(int argc, char* argv[]) {
    if (!windowRequested(argc, argv))
        return true;
    const QString unreachable = unreachableDisplay();
    if (unreachable.isEmpty())
        return false;
    console::writeStandardErrorLine(
        formatLogLine(QDateTime::currentDateTime(),
                      QStringLiteral("无法连接显示 %1：控制台不显示窗口运行").arg(unreachable)),
        os::LogPriority::Warning);
    return true;
}
