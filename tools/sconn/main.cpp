// sconn, the socket server: accepts clients over TCP and hands each connection to the factory of
// the class it asks for (docs/sconn.md). No window; it logs to standard error.
#include "log.h"
#include "os/error.h"
#include "os/unique_fd.h"
#include "remote/socket_settings.h"
#include "socket_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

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

// The installation's settings with the command line's overrides.
remote::SocketSettings settingsFrom(const QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The socket server of vevuvevod."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port (0: any free port)."),
                                  QStringLiteral("port"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Address to listen on."),
                                  QStringLiteral("address"));
    parser.addOptions({port, bind});
    parser.process(application);

    remote::SocketSettings settings = remote::SocketSettings::fromInstallSettings();
    if (parser.isSet(port)) {
        bool ok = false;
        const uint value = parser.value(port).toUInt(&ok);
        if (!ok || value > 65535)
            throw os::Error(QStringLiteral("Not a port: %1").arg(parser.value(port)));
        settings.port = static_cast<quint16>(value);
    }
    if (parser.isSet(bind))
        settings.bindAddress = parser.value(bind);
    return settings;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    try {
        const os::posix::UniqueFd endSignals = catchEndSignals();
        sconn::SocketServer server(settingsFrom(application));
        server.listen();
        server.run(endSignals.get());
    } catch (const os::Error& error) {
        sconn::logLine(error.message());
        return 1;
    }
    return 0;
}
