#include "console/control/control_server.h"

#include "console/control/control_protocol.h"
#include "console/control/control_requests.h"
#include "console/control/peer_credentials.h"
#include "console/core/console_core.h"
#include "dbadmin/restore.h"
#include "os/error.h"
#include "os/private_folder.h"
#include "os/system_root.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <functional>
#include <utility>

namespace control {

namespace {

// A server that runs for months must not grow with its log: "log" answers the newest lines, at
// most this many, and this many characters in all.
constexpr qsizetype kKeptLogLines = 10000;
constexpr qsizetype kKeptLogCharacters = 1024 * 1024;
// A request line is a command and at most a file's path.
constexpr qint64 kMaxRequestBytes = 8192;
// Followers of the log at once, and what one may leave unread before it is dropped.
constexpr qsizetype kMaxFollowers = 32;
constexpr qint64 kMaxFollowerBacklogBytes = 256 * 1024;
// How long a dropped follower has to take its last line before its connection is cut.
constexpr int kDropGraceMs = 30000;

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
    connect(&state, &ConsoleState::logCleared, this, [this] {
        logLines_.clear();
        logCharacters_ = 0;
    });
    connect(&state, &ConsoleState::databaseLabelChanged, this,
            [this](const QString& text) { databaseLabel_ = text; });
    connect(server_, &QLocalServer::newConnection, this, &ControlServer::accept);
    listen();
}

void ControlServer::listen() {
    const QString socket = os::SystemRoot::controlSocketFile();
    try {
        // The folder keeps every other user away from the socket, whatever the umask; one that
        // another user made or could write would let an impostor answer in the server's name.
        os::posix::makePrivateFolderAfresh(QFileInfo(socket).path());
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
        // Only a request line's worth is read from the socket before it is looked at.
        client->setReadBufferSize(kMaxRequestBytes);
        readRequest(client);
    }
}

void ControlServer::readRequest(QLocalSocket* client) {
    if (!client->canReadLine()) {
        if (client->bytesAvailable() >= kMaxRequestBytes)
            refuseLongRequest(client);
        return;
    }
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

void ControlServer::refuseLongRequest(QLocalSocket* client) {
    disconnect(client, &QLocalSocket::readyRead, this, nullptr);
    end(client, kFailed + QStringLiteral(" request longer than %1 bytes").arg(kMaxRequestBytes));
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
            if (!console_.refreshWebInfo())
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
    // A file that is not there is refused before anything changes: the server goes on.
    try {
        writeLine(client, console_.restoreFrom(file));
        end(client, kDone);
    } catch (const dbadmin::MissingBackupFile& error) {
        end(client, kFailed + u' ' + error.message());
        return;
    } catch (const os::Error& error) {
        // As after the window's restore, the program starts again whatever the outcome; the
        // answer, with the engine's reason, goes out first.
        end(client, kFailed + u' ' + error.message());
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
    if (followers_.size() >= kMaxFollowers) {
        end(client, kFailed + QStringLiteral(" 已有 %1 个读者在跟随日志").arg(kMaxFollowers));
        return;
    }
    writeLines(client, logLines_);
    followers_ << client;
}

void ControlServer::keepLine(const QString& line) {
    logLines_ << line;
    logCharacters_ += line.size();
    while (logLines_.size() > kKeptLogLines || logCharacters_ > kKeptLogCharacters)
        logCharacters_ -= logLines_.takeFirst().size();
    for (QLocalSocket* follower : QList(followers_))
        passOn(follower, line);
}

void ControlServer::passOn(QLocalSocket* follower, const QString& line) {
    // What the follower left unread, beyond the lines it had when it began, stays bounded.
    if (follower->bytesToWrite() <= kMaxFollowerBacklogBytes) {
        writeLine(follower, line);
        return;
    }
    followers_.removeAll(follower);
    end(follower, kFailed + QStringLiteral(" 读取太慢，已断开：未读的日志超过 %1 字节")
                                .arg(kMaxFollowerBacklogBytes));
    QTimer::singleShot(kDropGraceMs, follower, &QLocalSocket::abort);
}

} // namespace control
