// The program start of the console and application server vevuvevod. With a display, the console
// window; without one (no display, an offscreen or minimal platform, or the switch --headless),
// the same console without a window, its messages on standard error (a build without the desktop
// has only this one); with --service, the same as the machine's service.
#include "appserver/Halvex_Server_TLB.h"
#include "appserver/console_gate.h"
#include "appserver/console_report.h"
#include "appserver/halvex_class.h"
#include "appserver/untRDM.h"
#include "console/control/control_server.h"
#include "console/core/console_core.h"
#include "console/core/headless_view.h"
#include "front_end.h"
#include "os/strict_modes.h"
#include "program_usage.h"
#include "remote/com_server.h"
#include "start_options.h"

#include <cstdio>
#include <memory>

namespace {

// Runs the unattended setup until it ends: exit code 0 when the database serves, else 1.
int runUnattendedSetup(ConsoleCore& console) {
    console::HeadlessView view;
    console.attach(view);
    console.startUnattendedSetup();
    QCoreApplication::exec();
    return console.databaseServes() ? 0 : 1;
}

// Runs the console on its front end until the program ends; returns the exit code.
int runConsole(ConsoleCore& console, const remote::ComServer& com) {
    // vevuvevodctl's way in, the same with or without a window.
    const control::ControlServer control(console, [&com] {
        const remote::ClassFactory* factory = com.factory();
        return factory ? factory->liveInstances() : 0;
    });
    return app::runConsoleFrontEnd(console);
}

// The exit code of a service whose program folder could not be set up: the systemd unit does not
// restart the server for it (RestartPreventExitStatus), since only the administrator can mend it.
constexpr int kSetupNotDoneExitCode = 78;
// The same for an installation whose settings or program folder others may write.
constexpr int kUnsafeInstallationExitCode = 78;

// As the machine's service: a program folder that was never set up is set up unattended first,
// then the server starts as it does headless (the switch --service asks for no window).
int runService(ConsoleCore& console, const remote::ComServer& com) {
    console.setRunsAsService(true);
    if (console.needsSetup()) {
        console.writeToStandardError(QStringLiteral("数据库尚未初始化：开始无人值守安装"));
        if (runUnattendedSetup(console) != 0) {
            console.writeToStandardError(
                QStringLiteral("无人值守安装未完成，服务器退出（原因见上）：请检查安装设置 "
                               "EngineAdminPassword 与程序目录中的安装文件"));
            return kSetupNotDoneExitCode;
        }
    }
    return runConsole(console, com);
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = os::answerHelpOrVersion(app::kUsage, argc, argv))
        return *answered;
    if (const std::optional<QString> unsafe = os::unsafeStartPlace(os::startPlaces())) {
        std::fprintf(stderr, "%s\n", unsafe->toUtf8().constData());
        return kUnsafeInstallationExitCode;
    }
    quietPlatformStartupNoise();
    const auto application = app::createApplication(argc, argv);
    QCoreApplication::setApplicationName(os::programTitle());

    // The COM server start-up comes first: registration, the switches, the class factory. An
    // instance waits for the console a bounded time.
    appserver::ConsoleGate gate;
    auto com = std::make_unique<remote::ComServer>(
        Halvex_Server_TLB::typeLibrary(), appserver::halvexServerRegistration(),
        [&gate] { return std::make_unique<appserver::THalvexServer>(gate.wait(), Config()); });
    const remote::StartOutcome started = com->start(QCoreApplication::arguments());
    if (started.reportAndEnd())
        return started.exitCode;

    ConsoleCore console;
    appserver::ConsoleReport report(console.state());
    QObject::connect(&console, &ConsoleCore::consoleReady, [&gate, &report] { gate.open(report); });
    if (remote::ClassFactory* factory = com->factory())
        QObject::connect(factory, &remote::ClassFactory::creationFailed, &console,
                         &ConsoleCore::reportCreationFailure);
    const int exitCode = setupRequested(argc, argv)     ? runUnattendedSetup(console)
                         : serviceRequested(argc, argv) ? runService(console, *com)
                                                        : runConsole(console, *com);
    // The instances end before the console they report to.
    com.reset();
    return exitCode;
}
