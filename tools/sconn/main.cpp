// sconn, the socket server: accepts clients over TCP and hands each connection to the factory of
// the class it asks for (docs/sconn.md). No window; it logs to standard error.
#include "log.h"
#include "os/error.h"
#include "os/port_option.h"
#include "os/program_manners.h"
#include "os/unique_fd.h"
#include "remote/socket_settings.h"
#include "socket_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr os::ProgramUsage kUsage{"sconn", R"(Usage: sconn [--port N] [--bind ADDRESS]
The socket server of vevuvevod: accepts clients over TCP and hands each connection to the class
factory of the class it asks for. The server starts it without arguments; the options override
the installation's settings SocketPort and SocketBind.
  --port N              TCP port, 1-65535, or 0 for any free port
  --bind ADDRESS        address to listen on
)"};

// The termination signals are written into a pipe that the accept loop watches. They are caught,
// not blocked: a blocked mask would pass on to the servers that sconn starts. The writing end stays
// open for the life of the process, for the handler.
int endSignalWrite = -1;

void onEndSignal(int) {
    const char byte = 1;
    (void)!::write(endSignalWrite, &byte, 1);
}

// The pipe's reading end.
os::posix::UniqueFd catchEndSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw os::Error(QStringLiteral("Cannot create a pipe"));
    endSignalWrite = ends[1];
    struct sigaction action {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return os::posix::UniqueFd(ends[0]);
}

// The installation's settings with the command line's overrides. Throws os::CommandLineError.
remote::SocketSettings settingsFrom(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), {}, QStringLiteral("port"));
    const QCommandLineOption bind(QStringLiteral("bind"), {}, QStringLiteral("address"));
    parser.addOptions({port, bind});
    if (!parser.parse(arguments))
        throw os::CommandLineError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw os::CommandLineError("sconn takes no arguments besides its options");

    remote::SocketSettings settings = remote::SocketSettings::fromInstallSettings();
    if (parser.isSet(port))
        settings.port = os::portOption(QStringLiteral("--port"), parser.value(port), 0);
    if (parser.isSet(bind))
        settings.bindAddress = parser.value(bind);
    return settings;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    QCoreApplication application(argc, argv);
    try {
        const os::posix::UniqueFd endSignals = catchEndSignals();
        sconn::SocketServer server(settingsFrom(QCoreApplication::arguments()));
        server.listen();
        server.run(endSignals.get());
    } catch (const os::CommandLineError& error) {
        return os::refuseCommandLine(kUsage, error.what());
    } catch (const os::Error& error) {
        sconn::logLine(error.message());
        return 1;
    }
    return 0;
}
