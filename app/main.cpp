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
#include "console/core/standard_error.h"
#include "engine/connection.h"
#include "front_end.h"
#include "os/error.h"
#include "os/service_keepalive.h"
#include "os/signal_events.h"
#include "os/startup_noise.h"
#include "os/strict_modes.h"
#include "os/system_root.h"
#include "program_usage.h"
#include "remote/com_server.h"
#include "remote/own_certificate.h"
#include "remote/socket_settings.h"
#include "remote/start_mode.h"
#include "start_options.h"

#include <cstdio>
#include <memory>

namespace {

// An installation that names no TLS certificate gets one of its own at its setup, at a service's
// start (the package's installation starts the service) and at a console's start with TLS on,
// before the class factory loads it: SocketTls=on then works from the first start. A server
// started for a client (-embedding) makes none: several of them may start at once.
void makeOwnCertificate(bool setupOrService) {
    const remote::SocketSettings settings = remote::SocketSettings::fromInstallSettings();
    if (settings.tlsFiles.certificate != os::SystemRoot::tlsCertificateFile())
        return;
    if (!setupOrService) {
        const QStringList arguments = QCoreApplication::arguments();
        try {
            if (remote::startModeOf(arguments) != remote::StartMode::Normal ||
                settings.tlsMode() == remote::TlsMode::Off)
                return;
        } catch (const os::Error&) {
            return; // a SocketTls that sconn refuses, with the reason
        }
    }
    try {
        if (const auto made = remote::makeOwnCertificateIfMissing())
            std::fprintf(
                stderr, "%s\n",
                qPrintable(
                    QStringLiteral("已生成本机的 TLS 证书 %1（%2），SHA-256 指纹 %3")
                        .arg(made->certificate, made->names.join(u", "_qs), made->fingerprint)));
    } catch (const os::Error& error) {
        std::fprintf(stderr, "%s\n", qPrintable(u"无法生成 TLS 证书："_qs + error.message()));
    }
}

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
    const os::WatchdogKeepAlive watchdog;
    if (console.needsSetup()) {
        console.writeToStandardError(QStringLiteral("数据库尚未初始化：开始无人值守安装"));
        const os::StartTimeoutExtension setupTakesLonger;
        if (runUnattendedSetup(console) != 0) {
            const auto& outcome = console.unattendedOutcome();
            const QString reason = outcome && !outcome->succeeded()
                                       ? outcome->reason
                                       : QStringLiteral("数据库初始化后仍无法连接");
            console.writeToStandardError(
                QStringLiteral("无人值守安装未完成，服务器退出：%1；请检查安装设置 "
                               "EngineAdminPassword 与程序目录中的安装文件")
                    .arg(reason),
                os::LogPriority::Error);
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
    os::quietPlatformStartupNoise();
    // The journal reads a line's priority from its start; a terminal would only show the prefix.
    console::setJournalPriorities(serviceRequested(argc, argv) ||
                                  console::standardErrorIsJournal());
    const auto application = app::createApplication(argc, argv);
    QCoreApplication::setApplicationName(os::programTitle());

    // The COM server start-up comes first: registration, the switches, the class factory. An
    // instance waits for the console a bounded time.
    makeOwnCertificate(setupRequested(argc, argv) || serviceRequested(argc, argv));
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
    if (remote::ClassFactory* factory = com->factory()) {
        QObject::connect(factory, &remote::ClassFactory::creationFailed, &console,
                         &ConsoleCore::reportCreationFailure);
        // While this process still offers the class, the replacement could not: it would serve
        // without taking clients, and sconn would start another server for them.
        QObject::connect(&console, &ConsoleCore::replacementStarting, factory,
                         [factory] { factory->closeIfIdle(); });
    }
    // A hang-up reads the settings again only for the service; elsewhere it ends the program.
    const os::SignalEvents endAndReload(serviceRequested(argc, argv));
    // A server that the socket server started for a client leaves the socket server running.
    const bool ownsSocketServer = com->mode() != remote::StartMode::Automation;
    QObject::connect(&endAndReload, &os::SignalEvents::endRequested, &console,
                     [&console, ownsSocketServer] { console.endOnSignal(ownsSocketServer); });
    QObject::connect(&endAndReload, &os::SignalEvents::reloadRequested, &console,
                     &ConsoleCore::reloadSettings);
    const int exitCode = setupRequested(argc, argv)     ? runUnattendedSetup(console)
                         : serviceRequested(argc, argv) ? runService(console, *com)
                                                        : runConsole(console, *com);
    // A client's statement that still runs is interrupted, so that its instance ends at once and
    // the program with it.
    engine::endEmbeddedSessions();
    // The instances end before the console they report to.
    com.reset();
    return exitCode;
}
