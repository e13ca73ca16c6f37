#include "console/control/control_server.h"

#include "console/control/control_protocol.h"
#include "console/control/control_requests.h"
#include "console/control/peer_credentials.h"
#include "console/core/console_core.h"
#include "os/error.h"
#include "os/posix_file.h"
#include "os/system_root.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <functional>
#include <utility>

namespace control {

namespace {

// A server that runs for months must not grow with its log: "log" answers the newest lines.
constexpr qsizetype kKeptLogLines = 10000;

void writeLine(QLocalSocket* client, const QString& line) {
    client->write(line.toUtf8() + '\n');
}

void writeLines(QLocalSocket* client, const QStringList& lines) {
    for (const QString& line : lines)
        writeLine(client, line);
}

// The answer's last line; the connection closes once it has gone out.
void end(QLocalSocket* client, const QString& last) {
    writeLine(client, last);
    client->flush();
    client->disconnectFromServer();
}

} // namespace

ControlServer::ControlServer(ConsoleCore& console, std::function<int()> liveClients,
                             QObject* parent)
    : QObject(parent)
    , console_(console)
    , liveClients_(std::move(liveClients))
    , server_(new QLocalServer(this)) {
    ConsoleState& state = console_.state();
    connect(&state, &ConsoleState::logLineAppended, this, &ControlServer::keepLine);
    connect(&state, &ConsoleState::logCleared, this, [this] { logLines_.clear(); });
    connect(&state, &ConsoleState::databaseLabelChanged, this,
            [this](const QString& text) { databaseLabel_ = text; });
    connect(server_, &QLocalServer::newConnection, this, &ControlServer::accept);
    listen();
}

void ControlServer::listen() {
    const QString socket = os::SystemRoot::controlSocketFile();
    try {
        // The folder keeps every other user away from the socket, whatever the umask.
        os::posix::makeOwnerOnlyFolders(QFileInfo(socket).path());
    } catch (const os::Error& error) {
        console_.state().appendLog(u"控制接口不可用："_qs + error.message(),
                                   os::LogPriority::Warning);
        return;
    }
    // A socket left by a server that ended without removing it would block the name.
    QLocalServer::removeServer(socket);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket))
        console_.state().appendLog(u"控制接口不可用："_qs + server_->errorString(),
                                   os::LogPriority::Warning);
}

void ControlServer::accept() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QObject::destroyed, this,
                [this, client] { followers_.removeAll(client); });
        connect(client, &QLocalSocket::readyRead, this, [this, client] { readRequest(client); });
        readRequest(client);
    }
}

void ControlServer::readRequest(QLocalSocket* client) {
    if (!client->canReadLine())
        return;
    // One request a connection: whatever follows it is not read.
    disconnect(client, &QLocalSocket::readyRead, this, nullptr);
    const QString request = QString::fromUtf8(client->readLine()).chopped(1);
    // The refusal waits for the request, so that the client reads it rather than losing it to
    // a connection closed under its write.
    if (!peerMayControl(static_cast<int>(client->socketDescriptor())))
        end(client, kFailed + u" 只有服务器的用户和 root 可以控制服务器"_qs);
    else
        answer(client, request);
}

void ControlServer::answer(QLocalSocket* client, const QString& request) {
    const QString command = request.section(u' ', 0, 0);
    const QString argument = request.section(u' ', 1);
    if (command == u"status")
        runToEnd(client, [this] { return statusLines(console_, liveClients_(), databaseLabel_); });
    else if (command == u"log")
        runToEnd(client, [this] { return logLines_; });
    else if (command == u"log-follow")
        follow(client);
    else if (command == u"backup")
        runToEnd(client, [this] { return QStringList{console_.backUpNow()}; });
    else if (command == u"backups")
        runToEnd(client, [this] { return backupLines(console_.programFolder()); });
    else if (command == u"restore")
        restore(client, argument);
    else if (command == u"reload")
        runToEnd(client, [this] {
            console_.reloadSettings();
            return QStringList();
        });
    else if (command == u"refresh")
        runToEnd(client, [this] {
            if (!console_.RefreshWebInfo())
                throw os::Error(console_.webRefresh().lastFailure());
            return QStringList();
        });
    else
        end(client, kFailed + u" unknown request: "_qs + command);
}

void ControlServer::runToEnd(QLocalSocket* client, const std::function<QStringList()>& request) {
    try {
        writeLines(client, request());
        end(client, kDone);
    } catch (const os::Error& error) {
        end(client, kFailed + u' ' + error.message());
    }
}

void ControlServer::restore(QLocalSocket* client, const QString& file) {
    // A restore under connected clients fails in the engine, and their work would be lost:
    // refusing it first changes nothing.
    if (const int clients = liveClients_(); clients > 0) {
        const QString reason =
            QStringLiteral("%1 个客户端已连接，请先断开所有客户端连接再恢复").arg(clients);
        console_.state().appendLog(u"恢复被拒绝："_qs + reason, os::LogPriority::Error);
        end(client, kFailed + u' ' + reason);
        return;
    }
    bool restored = false;
    try {
        restored = console_.restoreFromFile(file);
    } catch (const os::Error& error) {
        end(client, kFailed + u' ' + error.message());
        return;
    }
    // As after the window's restore, the program starts again whatever the outcome; the answer
    // goes out first.
    const QString outcome = logLines_.isEmpty() ? QString() : logLines_.last();
    if (restored) {
        writeLine(client, outcome);
        end(client, kDone);
    } else {
        end(client, kFailed + u' ' + outcome);
    }
    // A socket that the answer has left already is closed; only one still closing is waited for.
    if (client->state() != QLocalSocket::UnconnectedState)
        client->waitForBytesWritten();
    // The socket file goes now, while it is this server's: removed at the end, it could be the
    // started program's already.
    server_->close();
    console_.restartProgram();
}

void ControlServer::follow(QLocalSocket* client) {
    writeLines(client, logLines_);
    followers_ << client;
}

void ControlServer::keepLine(const QString& line) {
    logLines_ << line;
    if (logLines_.size() > kKeptLogLines)
        logLines_.removeFirst();
    for (QLocalSocket* follower : std::as_const(followers_))
        writeLine(follower, line);
}

} // namespace control
