#include "server_starter.h"

#include "log.h"
#include "os/error.h"
#include "os/process_control.h"
#include "remote/sockets.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <thread>

namespace sconn {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

} // namespace

void ServerStarter::startServer(const remote::ClassEntry& entry) {
    const QFileInfo program(entry.localServer);
    if (!program.isAbsolute() || !program.isFile() || !program.isExecutable())
        throw os::Error(QStringLiteral("The server of %1 is not a program: %2")
                            .arg(entry.progId, entry.localServer));
    logLine(QStringLiteral("starting %1 -embedding for %2").arg(entry.localServer, entry.progId));
    if (!os::startDetached(entry.localServer, {QStringLiteral("-embedding")}))
        throw os::Error(QStringLiteral("Cannot start the server of %1").arg(entry.progId));
}

os::Mutex& ServerStarter::connectMutex(const QString& factorySocket) {
    const os::MutexLocker lock(mapMutex_);
    return connectMutexes_[factorySocket];
}

os::posix::UniqueFd ServerStarter::connectFactory(const remote::ClassEntry& entry) {
    if (entry.factorySocket.isEmpty())
        throw os::Error(QStringLiteral("No class factory is registered for %1").arg(entry.progId));
    // Held until this client is connected: no other client can reach a server started here
    // before it, serve its time and let the server end while this one still waits for the socket.
    const os::MutexLocker lock(connectMutex(entry.factorySocket));
    // Another client's start may have brought the factory up while this one waited.
    if (auto factory = remote::sockets::connectUnix(entry.factorySocket); factory.valid())
        return factory;
    startServer(entry);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < startTimeoutMs_) {
        std::this_thread::sleep_for(kPollInterval);
        if (auto factory = remote::sockets::connectUnix(entry.factorySocket); factory.valid())
            return factory;
    }
    throw os::Error(QStringLiteral("The server of %1 did not offer its class factory within %2 s")
                        .arg(entry.progId)
                        .arg(startTimeoutMs_ / 1000));
}

} // namespace sconn
