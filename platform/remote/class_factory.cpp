#include "remote/class_factory.h"

#include "os/error.h"
#include "os/posix_file.h"
#include "os/thread_annotations.h"
#include "remote/connection_limiter.h"
#include "remote/fd_passing.h"
#include "remote/message.h"
#include "remote/protocol_error.h"
#include "remote/socket_settings.h"
#include "remote/sockets.h"
#include "remote/thread_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <malloc.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace remote {

namespace {

// The socket server hands the connection over right after connecting.
constexpr int kHandOverTimeoutMs = 2000;
// How long a connection's thread waits for the next connection once its own has ended.
constexpr std::chrono::seconds kThreadIdleTime(60);
// How long the factory's end waits for connection threads to finish.
constexpr auto kShutdownWait = std::chrono::seconds(5);
constexpr int kBacklog = 512;
// How long the factory stays without an instance before it hands freed memory back.
constexpr int kTrimDelayMs = 1000;

} // namespace

namespace detail {

struct FactoryState {
    FactoryState(const TypeLibraryInfo& contract, ObjectCreator create, FactoryOptions options)
        : contract(contract)
        , create(std::move(create))
        , options(options)
        , limiter(options.maxConnections, options.maxPerAddress)
        , threads(options.stackSize, kThreadIdleTime) {}

    const TypeLibraryInfo& contract;
    ObjectCreator create;
    FactoryOptions options;
    ConnectionLimiter limiter;
    ThreadCache threads;
    os::posix::UniqueFd listener;
    os::posix::UniqueFd wake;

    os::Mutex mutex;
    std::condition_variable finished;
    int sessions GUARDED_BY(mutex) = 0;
    // closeIfIdle closed it: every further hand-over is declined
    bool closing GUARDED_BY(mutex) = false;
    bool stopping GUARDED_BY(mutex) = false;
    // open client connections, to end them at shutdown
    std::set<int> clients GUARDED_BY(mutex);
    // for signals; cleared when the factory goes
    ClassFactory* owner GUARDED_BY(mutex) = nullptr;

    template <typename Signal> void notifyOwner(Signal signal) EXCLUDES(mutex) {
        const os::MutexLocker lock(mutex);
        if (owner)
            signal(owner);
    }
};

} // namespace detail

namespace {

using detail::FactoryState;

// Marks a client connection open for the factory's end, for the time it is served.
class TrackedClient {
public:
    TrackedClient(FactoryState& state, int fd)
        : state_(state)
        , fd_(fd) {
        const os::MutexLocker lock(state_.mutex);
        state_.clients.insert(fd_);
        if (state_.stopping)
            ::shutdown(fd_, SHUT_RDWR);
    }
    ~TrackedClient() {
        const os::MutexLocker lock(state_.mutex);
        state_.clients.erase(fd_);
    }
    TrackedClient(const TrackedClient&) = delete;
    TrackedClient& operator=(const TrackedClient&) = delete;

private:
    FactoryState& state_;
    int fd_;
};

void serve(FactoryState& state, HandedOverConnection& connection) {
    const int fd = connection.client.get();
    const TrackedClient tracked(state, fd);
    Session session(fd, state.contract, state.options.limits, state.options.tls);
    session.run(connection.firstMessage, state.create, [&state](const QString& message) {
        state.notifyOwner([&](ClassFactory* owner) { emit owner->creationFailed(message); });
    });
}

// Serves an admitted connection on a thread of its own, counted so that the factory's end can
// wait for it. False when no thread can be started: the connection is then not taken on.
bool serveOnThread(const std::shared_ptr<FactoryState>& state, HandedOverConnection handed,
                   ConnectionLimiter::Ticket ticket) {
    auto leave = [state] {
        const os::MutexLocker lock(state->mutex);
        if (--state->sessions == 0)
            state->finished.notify_all();
    };
    auto connection = std::make_shared<HandedOverConnection>(std::move(handed));
    auto place = std::make_shared<ConnectionLimiter::Ticket>(std::move(ticket));
    try {
        state->threads.run([state, connection, place, leave]() mutable {
            try {
                serve(*state, *connection);
            } catch (...) {
                // A broken connection ends this connection only.
            }
            connection.reset();
            place.reset(); // released after the object is gone: "all released" comes last
            leave();
        });
        return true;
    } catch (const os::Error&) {
        leave(); // no thread: this copy of the connection closes with `connection`
        return false;
    }
}

// Decides on a handed-over connection. True when it was taken on: served, or answered "Too many
// connections" (either way the client has its answer, and the socket server must not hand it on
// again). False when the factory is closing or has no thread for it: the socket server still owns
// the client.
bool takeOn(const std::shared_ptr<FactoryState>& state, HandedOverConnection handed) {
    const int fd = handed.client.get();
    const QString address = sockets::peerAddress(fd);
    std::optional<ConnectionLimiter::Ticket> ticket;
    {
        // The mutex of closeIfIdle: the client either counts before the factory closes, or finds
        // it closed.
        const os::MutexLocker lock(state->mutex);
        if (state->closing)
            return false;
        ticket = state->limiter.admit(address);
        if (ticket)
            ++state->sessions;
    }
    if (!ticket) {
        sendErrorNow(fd, requestIdOf(handed.firstMessage, state->options.limits),
                     {QStringLiteral("Too many connections"), ErrorCode::Fail, {}});
        return true;
    }
    sockets::setNoDelay(fd);
    return serveOnThread(state, std::move(handed), std::move(*ticket));
}

} // namespace

FactoryOptions FactoryOptions::from(const SocketSettings& settings) {
    FactoryOptions options;
    options.limits = settings.protocolLimits();
    options.maxConnections = settings.maxConnections;
    options.maxPerAddress = settings.maxPerAddress;
    options.tls = settings.tlsContext();
    return options;
}

ClassFactory::ClassFactory(const TypeLibraryInfo& contract, QString socketPath,
                           ObjectCreator create, FactoryOptions options, QObject* parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
    , state_(std::make_shared<FactoryState>(contract, std::move(create), options)) {
    state_->owner = this;
    state_->limiter.setOnEmpty([state = std::weak_ptr<FactoryState>(state_)] {
        if (const auto alive = state.lock())
            alive->notifyOwner([](ClassFactory* owner) { emit owner->allReleased(); });
    });
    // What the sessions' threads freed stays with the allocator's arenas, which would keep a
    // server that once had many clients large for good. Trimming costs a walk of the heap, so it
    // waits until the server has stayed without a client for a moment.
    trimWhenIdle_.setSingleShot(true);
    trimWhenIdle_.setInterval(kTrimDelayMs);
    connect(this, &ClassFactory::allReleased, &trimWhenIdle_, qOverload<>(&QTimer::start));
    connect(&trimWhenIdle_, &QTimer::timeout, this, [this] {
        if (liveInstances() == 0)
            ::malloc_trim(0);
    });
}

ClassFactory::~ClassFactory() {
    if (acceptThread_.joinable()) {
        const quint64 one = 1;
        (void)!::write(state_->wake.get(), &one, sizeof one);
        acceptThread_.join();
    }
    removeSocketFile();
    state_->listener.reset();
    os::MutexLocker lock(state_->mutex);
    state_->owner = nullptr;
    state_->stopping = true;
    for (const int fd : state_->clients)
        ::shutdown(fd, SHUT_RDWR);
    const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
    while (state_->sessions > 0) {
        if (!lock.waitUntil(state_->finished, deadline))
            break;
    }
}

void ClassFactory::start() {
    const QString folder = QFileInfo(socketPath_).path();
    if (!QDir().mkpath(folder))
        throw os::Error(QStringLiteral("Cannot create the folder %1").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    state_->listener = sockets::listenUnix(socketPath_, kBacklog);
    struct stat info {};
    if (::stat(QFile::encodeName(socketPath_).constData(), &info) == 0)
        socketInode_ = info.st_ino;
    state_->wake = os::posix::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!state_->wake.valid())
        throw os::Error(
            QStringLiteral("Cannot create an event: %1").arg(os::posix::errorText(errno)));
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

int ClassFactory::liveInstances() const {
    return state_->limiter.count();
}

bool ClassFactory::closeIfIdle() {
    const os::MutexLocker lock(state_->mutex);
    if (state_->limiter.count() > 0)
        return false;
    state_->closing = true;
    // Gone before any hand-over is declined: the socket server's next attempt for a declined
    // client starts a new server instead of reaching this one again.
    removeSocketFile();
    return true;
}

void ClassFactory::removeSocketFile() {
    // Only while the file is still this factory's: a new server may have replaced it.
    struct stat info {};
    if (socketInode_ != 0 && ::stat(QFile::encodeName(socketPath_).constData(), &info) == 0 &&
        info.st_ino == socketInode_)
        QFile::remove(socketPath_);
    socketInode_ = 0;
}

void ClassFactory::acceptLoop() {
    pollfd watched[2] = {{state_->listener.get(), POLLIN, 0}, {state_->wake.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents)
            return;
        os::posix::UniqueFd connection(
            ::accept4(state_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            if (errno == EMFILE || errno == ENFILE) // out of descriptors: let connections end
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Only the socket server's user (or root) may hand connections over.
        if (!sockets::peerIsTrusted(connection.get()))
            continue;
        try {
            if (takeOn(state_, receiveConnection(connection.get(), kHandOverTimeoutMs)))
                acknowledgeHandOver(connection.get());
        } catch (const ProtocolError&) {
            // Nothing usable was handed over.
        }
    }
}

} // namespace remote
