// vevuvevodctl: sends one request to the running server of this system root through its control
// socket and prints the answer; its last line tells the outcome. Exit codes as systemctl's: 0
// success, 1 refused or failed (the reason on standard error), 2 a command line refused, 3 no
// server running.
#include "console/control/control_protocol.h"
#include "os/peer_user.h"
#include "os/program_manners.h"
#include "os/system_root.h"
#include "server_socket.h"
#include "status_json.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFailedExitCode = 1;
// The server's lines are log lines, far shorter; a longer one is not the server's.
constexpr qint64 kMaxAnswerLineBytes = 64 * 1024;
constexpr int kNotRunningExitCode = 3;
constexpr int kDefaultTimeoutSeconds = 30;
// How often a backup or a restore that is still running says so.
constexpr int kProgressIntervalMs = 10000;

constexpr os::ProgramUsage kUsage{"vevuvevodctl",
                                  R"(Usage: vevuvevodctl [--timeout SECONDS] COMMAND
Talks to the running vevuvevod of this machine, with or without its window, through its control
socket run/vevuvevod/control.sock under the system root (VEVUVEVOD_ROOT, default /), which only
the server's user and root may use. Without VEVUVEVOD_ROOT, and no server of this machine
running, it finds the trial run's server (scripts/run.sh) of the checkout it is run in or built in.
  status [--json]  connections and clients now, status sentence, database, versions, engine,
                   last backup; with --json, one JSON object of them
  log [--follow]   the log lines kept; with --follow, new lines as they come until interrupted
  backup           back up the database now; prints the file, or the engine's reason
  backups          the backup files (BackupFolder, default backdata): time, size, file
  restore FILE     restore the database from FILE and restart the server; refused while
                   clients are connected
  refresh          refresh the vendor's news, versions and downloads now; fails when the
                   vendor's documents do not arrive
  reload           read install.ini and quillan.ini again, as SIGHUP does (systemctl reload)
  --timeout SECONDS  how long to wait for the server to answer (default 30); a backup or a
                   restore waits as long as it runs, saying every 10 seconds that it still does
Exit code 0 on success, 1 when refused or failed (the reason on standard error), 2 when the
command line is refused, 3 when no server runs.
)"};

struct Request {
    QString line;           // what goes to the server
    bool json = false;      // status --json
    bool unlimited = false; // backup, restore and log --follow wait as long as they run
    int timeoutMs = kDefaultTimeoutSeconds * 1000;
};

// "--timeout SECONDS" at the front, taken off the arguments. Throws os::CommandLineError.
int takeTimeout(QStringList& arguments) {
    if (arguments.value(1) != u"--timeout")
        return kDefaultTimeoutSeconds * 1000;
    bool valid = false;
    const int seconds = arguments.value(2).toInt(&valid);
    if (!valid || seconds <= 0 || seconds > 86400)
        throw os::CommandLineError("--timeout takes a number of seconds from 1 to 86400");
    arguments.remove(1, 2);
    return seconds * 1000;
}

// The request for the command line; throws os::CommandLineError when it is refused.
Request requestFor(QStringList arguments) {
    Request request;
    request.timeoutMs = takeTimeout(arguments);
    const QString command = arguments.value(1);
    const qsizetype count = arguments.size();
    request.unlimited = command == u"backup" || command == u"restore";
    if (count == 2 && (command == u"status" || command == u"log" || command == u"backup" ||
                       command == u"backups" || command == u"refresh" || command == u"reload")) {
        request.line = command;
    } else if (count == 3 && command == u"status" && arguments[2] == u"--json") {
        request.line = command;
        request.json = true;
    } else if (count == 3 && command == u"log" && arguments[2] == u"--follow") {
        request.line = QStringLiteral("log-follow");
        request.unlimited = true;
    } else if (count == 3 && command == u"restore") {
        request.line = command + u' ' + QDir::current().absoluteFilePath(arguments[2]);
    } else if (command.isEmpty()) {
        throw os::CommandLineError("a command is needed");
    } else {
        throw os::CommandLineError("refused command line: " +
                                   arguments.mid(1).join(u' ').toStdString());
    }
    return request;
}

int fail(const QString& reason, int exitCode = kFailedExitCode) {
    std::fprintf(stderr, "vevuvevodctl: %s\n", qPrintable(reason));
    return exitCode;
}

void printLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Waits for the answer's next line: within the request's time limit, or as long as the server
// keeps the connection for a request without one, with a line of progress now and then. Empty
// once a line is there; otherwise why none came.
QString waitForLine(QLocalSocket& socket, const Request& request, const QDeadlineTimer& deadline,
                    const QElapsedTimer& running) {
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() >= kMaxAnswerLineBytes)
            return QStringLiteral("an answer line longer than %1 bytes").arg(kMaxAnswerLineBytes);
        if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable())
            return QStringLiteral("the server closed the connection");
        if (!request.unlimited && deadline.hasExpired())
            return QStringLiteral("no answer within %1 s").arg(request.timeoutMs / 1000);
        const int wait = request.unlimited
                             ? kProgressIntervalMs
                             : int(qMin<qint64>(deadline.remainingTime(), kProgressIntervalMs));
        if (!socket.waitForReadyRead(wait) && request.unlimited && request.line != u"log-follow" &&
            socket.state() == QLocalSocket::ConnectedState)
            std::fprintf(stderr, "vevuvevodctl: %s still running (%lld s)\n",
                         qPrintable(request.line.section(u' ', 0, 0)), running.elapsed() / 1000);
    }
    return {};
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
int printAnswer(QLocalSocket& socket, const Request& request) {
    socket.setReadBufferSize(kMaxAnswerLineBytes);
    const QDeadlineTimer deadline(request.timeoutMs);
    QElapsedTimer running;
    running.start();
    QStringList lines;
    for (;;) {
        if (const QString why = waitForLine(socket, request, deadline, running); !why.isEmpty())
            return fail(why);
        const QString line = QString::fromUtf8(socket.readLine()).chopped(1);
        if (line == control::kDone)
            break;
        if (line.startsWith(control::kFailed + u' '))
            return fail(line.mid(control::kFailed.size() + 1));
        if (request.json)
            lines << line;
        else
            printLine(line);
    }
    if (request.json)
        std::fputs(statusJson(lines).constData(), stdout);
    return 0;
}

// Connects to the control socket within the time limit; the exit code and the reason when that
// fails.
int connectToServer(QLocalSocket& socket, const Request& request) {
    const QString socketFile = os::SystemRoot::controlSocketFile();
    socket.connectToServer(socketFile);
    if (socket.waitForConnected(request.timeoutMs))
        return 0;
    const bool notRunning = socket.error() == QLocalSocket::ServerNotFoundError ||
                            socket.error() == QLocalSocket::ConnectionRefusedError;
    return fail(connectionFailure(socketFile, socket),
                notRunning ? kNotRunningExitCode : kFailedExitCode);
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    const QCoreApplication application(argc, argv);
    Request request;
    try {
        request = requestFor(QCoreApplication::arguments());
    } catch (const os::CommandLineError& error) {
        return os::refuseCommandLine(kUsage, error.what());
    }
    findTrialServer();
    QLocalSocket socket;
    if (const int failed = connectToServer(socket, request))
        return failed;
    if (const QString refused = whyPeerIsNotTheServer(socket); !refused.isEmpty())
        return fail(refused);
    socket.write(request.line.toUtf8() + '\n');
    socket.flush();
    return printAnswer(socket, request);
}
