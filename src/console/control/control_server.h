// The running console's control socket (os::SystemRoot::controlSocketFile()), for vevuvevodctl:
// a Unix socket 0600 in a folder 0700, each peer's user checked again, that only the server's
// own user and root may use. Requests run in the GUI thread on the console's own routines, so the
// window, the headless server and the control command never differ in what they do. Keeps the
// log lines and the database label as the window shows them. GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

class ConsoleCore;
class QLocalServer;
class QLocalSocket;

namespace control {

class ControlServer : public QObject {
    Q_OBJECT
public:
    // Listens at once, before the console's startup sequence, so that the log is kept from its
    // first line. A socket that cannot be made is logged; the console runs on without it.
    // liveClients tells how many clients hold an instance now.
    ControlServer(ConsoleCore& console, std::function<int()> liveClients,
                  QObject* parent = nullptr);

private:
    void listen();
    void accept();
    void readRequest(QLocalSocket* client);
    void refuseLongRequest(QLocalSocket* client);
    void answer(QLocalSocket* client, const QString& request);
    // Runs one request whose answer ends; an os::Error ends it as failed with its message.
    void runToEnd(QLocalSocket* client, const std::function<QStringList()>& request);
    void restore(QLocalSocket* client, const QString& file);
    void follow(QLocalSocket* client);
    void keepLine(const QString& line);
    // Writes line to a follower, or drops it with a last line saying why when it falls behind.
    void passOn(QLocalSocket* follower, const QString& line);

    ConsoleCore& console_;
    const std::function<int()> liveClients_;
    QLocalServer* server_;
    QStringList logLines_;
    qsizetype logCharacters_ = 0; // of logLines_ in all
    QString databaseLabel_;
    QList<QLocalSocket*> followers_;
};

} // namespace control
