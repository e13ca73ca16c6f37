// setup: the engine's setup program. Without arguments it shows a window that the user confirms;
// with /quiet (or /q, -q, --quiet) it installs without asking and reports failures on stderr.
// Exit code 0 when the engine instance was installed.
#include "os/error.h"
#include "os/program_info.h"
#include "setup_settings.h"
#include "setup_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

namespace {

bool quietRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]).toLower();
        if (arg == u"/quiet" || arg == u"/q" || arg == u"-q" || arg == u"--quiet" ||
            arg == u"-quiet")
            return true;
    }
    return false;
}

QString settingsFile() {
    return os::programFolder() + QStringLiteral("setup.ini");
}

int runQuietly(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        runSetup(readSetupSettings(settingsFile()));
        return 0;
    } catch (const os::Error& e) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(e.message()));
        return 1;
    }
}

int runWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QString instance;
    std::function<void()> install;
    try {
        const SetupSettings settings = readSetupSettings(settingsFile());
        instance = settings.instance;
        install = [settings] { runSetup(settings); };
    } catch (const os::Error& e) {
        const QString message = e.message();
        install = [message] { throw os::Error(message); };
    }
    SetupWindow window(instance.isEmpty() ? QStringLiteral("QUILLANPERSON") : instance, install);
    window.show();
    app.exec();
    return window.installed() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    return quietRequested(argc, argv) ? runQuietly(argc, argv) : runWindow(argc, argv);
}
