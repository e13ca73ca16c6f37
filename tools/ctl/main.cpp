// vevuvevodctl: sends one request to the running server of this system root through its control
// socket and prints the answer; its last line tells the outcome. Exit code 0 success, 1 refused
// or failed (the reason on standard error), 2 a command line refused.
#include "console/control/control_protocol.h"
#include "os/peer_user.h"
#include "os/program_manners.h"
#include "os/system_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFailedExitCode = 1;
constexpr int kConnectTimeoutMs = 5000;
// The server's lines are log lines, far shorter; a longer one is not the server's.
constexpr qint64 kMaxAnswerLineBytes = 64 * 1024;

constexpr os::ProgramUsage kUsage{"vevuvevodctl",
                                  R"(Usage: vevuvevodctl COMMAND
Talks to the running vevuvevod of this machine, with or without its window, through its control
socket run/vevuvevod/control.sock under the system root (VEVUVEVOD_ROOT, default /), which only
the server's user and root may use.
  status          connections and clients now, status sentence, database, versions, engine,
                  last backup
  log [--follow]  the log lines kept; with --follow, new lines as they come until interrupted
  backup          back up the database now; prints the file, or the engine's reason
  backups         the files of backdata: time, size, file
  restore FILE    restore the database from FILE and restart the server; refused while
                  clients are connected
  refresh         refresh the vendor's news, versions and downloads now
Exit code 0 on success, 1 when refused or failed (the reason on standard error), 2 when the
command line is refused.
)"};

// The request line for the command line; throws os::CommandLineError when it is refused.
QString requestFor(const QStringList& arguments) {
    const QString command = arguments.value(1);
    const qsizetype count = arguments.size();
    if (count == 2 && (command == u"status" || command == u"log" || command == u"backup" ||
                       command == u"backups" || command == u"refresh"))
        return command;
    if (count == 3 && command == u"log" && arguments[2] == u"--follow")
        return QStringLiteral("log-follow");
    if (count == 3 && command == u"restore")
        return command + u' ' + QDir::current().absoluteFilePath(arguments[2]);
    if (command.isEmpty())
        throw os::CommandLineError("a command is needed");
    throw os::CommandLineError("refused command line: " +
                               arguments.mid(1).join(u' ').toStdString());
}

int fail(const QString& reason) {
    std::fprintf(stderr, "vevuvevodctl: %s\n", qPrintable(reason));
    return kFailedExitCode;
}

// The user the server runs as: the owner of its state folder under the system root.
std::optional<uid_t> serverUser() {
    struct stat info {};
    if (::stat(QFile::encodeName(os::SystemRoot::path(QStringLiteral("var/lib/vevuvevod")))
                   .constData(),
               &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

// Empty when the socket's peer runs as this command's user, as root or as the server's user;
// otherwise why it is refused. Whoever made the socket file, only the server may hear a request.
QString whyPeerIsNotTheServer(const QLocalSocket& socket) {
    const std::optional<uid_t> peer = os::peerUser(int(socket.socketDescriptor()));
    if (!peer)
        return QStringLiteral("cannot tell who answers at %1").arg(socket.fullServerName());
    if (*peer == ::geteuid() || *peer == 0 || *peer == serverUser())
        return {};
    return QStringLiteral("%1 is answered by user %2, not by the server's user; nothing was sent")
        .arg(socket.fullServerName())
        .arg(*peer);
}

// Prints the answer's lines until its last; returns the exit code.
int printAnswer(QLocalSocket& socket) {
    socket.setReadBufferSize(kMaxAnswerLineBytes);
    for (;;) {
        while (!socket.canReadLine()) {
            if (socket.bytesAvailable() >= kMaxAnswerLineBytes)
                return fail(
                    QStringLiteral("an answer line longer than %1 bytes").arg(kMaxAnswerLineBytes));
            if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable())
                return fail(QStringLiteral("the server closed the connection"));
            socket.waitForReadyRead(-1);
        }
        const QString line = QString::fromUtf8(socket.readLine()).chopped(1);
        if (line == control::kDone)
            return 0;
        if (line.startsWith(control::kFailed + u' '))
            return fail(line.mid(control::kFailed.size() + 1));
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    const QCoreApplication application(argc, argv);
    QString request;
    try {
        request = requestFor(QCoreApplication::arguments());
    } catch (const os::CommandLineError& error) {
        return os::refuseCommandLine(kUsage, error.what());
    }
    QLocalSocket socket;
    socket.connectToServer(os::SystemRoot::controlSocketFile());
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return fail(QStringLiteral("no running server at %1: %2")
                        .arg(os::SystemRoot::controlSocketFile(), socket.errorString()));
    if (const QString refused = whyPeerIsNotTheServer(socket); !refused.isEmpty())
        return fail(refused);
    socket.write(request.toUtf8() + '\n');
    socket.flush();
    return printAnswer(socket);
}
