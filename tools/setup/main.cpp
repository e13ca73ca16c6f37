// setup: the engine's setup program. Without arguments it shows a window that the user confirms;
// with /quiet (or /q, -q, --quiet) it installs without asking and reports failures on stderr.
// Exit code 0 when the engine instance was installed.
#include "os/error.h"
#include "os/program_info.h"
#include "os/program_manners.h"
#include "setup_settings.h"
#include "setup_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

namespace {

constexpr os::ProgramUsage kUsage{"setup", R"(Usage: setup [/quiet]
The engine's setup program: installs the engine instance named in setup.ini beside it, with its
sa login and its two services. Without arguments it shows a window that the user confirms.
  /quiet, /q, -q, --quiet   install without asking; failures go to standard error
Exit code: 0 installed, 1 not installed, 2 command line refused.
)"};

bool isQuietSwitch(const QString& argument) {
    const QString word = argument.toLower();
    return word == u"/quiet" || word == u"/q" || word == u"-q" || word == u"--quiet" ||
           word == u"-quiet";
}

// Whether the arguments ask for a quiet installation. Throws os::CommandLineError for any
// other argument.
bool quietRequested(int argc, char** argv) {
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (!isQuietSwitch(argument))
            throw os::CommandLineError("Unknown option '" + argument.toStdString() + "'");
        quiet = true;
    }
    return quiet;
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
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    bool quiet = false;
    try {
        quiet = quietRequested(argc, argv);
    } catch (const os::CommandLineError& error) {
        return os::refuseCommandLine(kUsage, error.what());
    }
    return quiet ? runQuietly(argc, argv) : runWindow(argc, argv);
}
