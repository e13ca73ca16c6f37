// setup: the engine's setup program. Without arguments it shows a window that the user confirms,
// asking for the sa password when the installation holds none and storing it there; with /quiet
// (or /q, -q, --quiet) it installs with the stored password without asking and reports failures
// on stderr; a build without the desktop has no window and always installs so. Exit code 0 when
// the engine instance was installed.
#include "os/error.h"
#include "os/program_manners.h"
#include "os/startup_noise.h"
#include "setup_settings.h"
#include "window_start.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

constexpr os::ProgramUsage kUsage{"setup", R"(Usage: setup [/quiet]
The engine's setup program: installs the engine instance QUILLANPERSON with its sa login and its
two services. The sa password is the installation setting EngineAdminPassword (install.ini under
the system root, protected form). Without arguments it shows a window that the user confirms; when
the installation holds no password, the window asks for one and stores it there.
  /quiet, /q, -q, --quiet   install with the stored password without asking; failures go to
                            standard error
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

} // namespace

int runQuietly(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        runStoredSetup();
        return 0;
    } catch (const os::Error& e) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(e.message()));
        return 1;
    }
}

int main(int argc, char** argv) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    bool quiet = false;
    try {
        quiet = quietRequested(argc, argv);
    } catch (const os::CommandLineError& error) {
        return os::refuseCommandLine(kUsage, error.what());
    }
    // Started by the console, whose standard error is the administrator's log.
    os::quietPlatformStartupNoise();
    return quiet ? runQuietly(argc, argv) : runWindow(argc, argv);
}
