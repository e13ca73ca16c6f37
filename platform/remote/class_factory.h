// The class factory of one class: listens on the Unix socket named in the class registry, takes
// each client connection that the socket server hands over, acknowledges it, and serves it on a
// thread of its own with a new server object. Create, start and destroy it on the main thread; its
// signals arrive there (queued).
#pragma once

#include "remote/protocol_limits.h"
#include "remote/session.h"
#include "remote/type_info.h"

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <thread>

namespace remote {

struct SocketSettings;

struct FactoryOptions {
    ProtocolLimits limits;
    int maxConnections = 1024; // live instances in all
    int maxPerAddress = 256;   // live instances per client address
    std::size_t stackSize = 1024 * 1024;
    std::shared_ptr<TlsContext> tls; // for clients that ask for TLS; null: TLS is off

    static FactoryOptions from(const SocketSettings& settings);
};

namespace detail {
struct FactoryState;
}

class ClassFactory : public QObject {
    Q_OBJECT

public:
    // contract: the class's type information, which must outlive the factory (a static one).
    ClassFactory(const TypeLibraryInfo& contract, QString socketPath, ObjectCreator create,
                 FactoryOptions options, QObject* parent = nullptr);
    // Stops listening, ends the open connections and waits a bounded time for their threads.
    ~ClassFactory() override;

    // Starts listening. Throws os::Error when the socket cannot be offered (among others when
    // another process offers it already).
    void start();
    const QString& socketPath() const { return socketPath_; }
    // Instances alive now.
    int liveInstances() const;
    // Stops taking hand-overs, when no instance is alive, and tells whether it did. Atomic with
    // the admission of a handed-over connection: once closed, the factory declines every further
    // hand-over (closes it unacknowledged, for the socket server to hand to the next server), and
    // its socket file is gone, so that the next client starts a new server. Not reopened.
    bool closeIfIdle();

signals:
    // The last live instance has been released (the count fell to 0).
    void allReleased();
    // An instance's creation handler failed with this message; the instance serves its client.
    void creationFailed(const QString& message);

private:
    void acceptLoop();
    // Removes the socket file while it is still this factory's. Main thread.
    void removeSocketFile();

    // Hands the memory of ended sessions back to the system once no instance has been alive for a
    // moment (main thread).
    QTimer trimWhenIdle_;
    QString socketPath_;
    quint64 socketInode_ = 0;
    std::shared_ptr<detail::FactoryState> state_;
    std::thread acceptThread_;
};

} // namespace remote
