#include "engine/sqlite/live_sessions.h"

#include "engine/detail/idle_transaction_limit.h"
#include "engine/instance.h"
#include "engine/sqlite/handle_pool.h"
#include "engine/sqlite/stopped_databases.h"
#include "os/service_manager.h"
#include "os/unique_fd.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace engine::sqlite {
namespace {

// How long a stop in this process waits for the sessions of other processes to let go of the
// instance's databases. Each process ends its sessions as soon as it sees the stop.
constexpr int kStopWaitMs = 10000;

// Set once the registry is gone at the process's end: a session ending later has nothing to leave.
std::atomic<bool> registryGone{false};

using Clock = std::chrono::steady_clock;

struct Entry {
    QString instance;
    quint64 serviceGeneration = 0;
    std::shared_ptr<HandleUse> use;
    sqlite3* db = nullptr;
    // The session's count of uses when the watcher last found it idle in a write transaction,
    // and since when it has been so.
    quint64 usesSeen = 0;
    Clock::time_point idleSince;
};

// How often the watcher looks at the sessions: a quarter of the limit, between 50 ms and 1 s.
std::chrono::milliseconds lookInterval(std::chrono::milliseconds limit) {
    using std::chrono::milliseconds;
    return limit.count() == 0 ? milliseconds(1000)
                              : std::clamp(limit / 4, milliseconds(50), milliseconds(1000));
}

// The run of the instance's service that runs now; nothing when it does not run (or its record
// cannot be read, which a session takes for a stop as well).
std::optional<quint64> runningGeneration(const QString& instance) {
    try {
        const std::optional<os::ServiceRecord> record =
            os::ServiceManager().record(engineServiceName(instance));
        if (record && record->state == os::ServiceState::Running)
            return record->generation;
    } catch (const os::Error&) {
    }
    return std::nullopt;
}

// Gives up the connection's results and transaction; the caller holds the session's use.
void giveUp(sqlite3* db) {
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt;
         stmt = sqlite3_next_stmt(db, stmt))
        sqlite3_reset(stmt);
    if (!sqlite3_get_autocommit(db)) {
        // The session's progress handler interrupts everything once it has ended.
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// Makes the session give up its connection's results and transaction, once its thread is out of
// the connection. Its thread fails its next statement (HandleUse::ended).
void end(const Entry& entry) {
    if (entry.use->ended.exchange(true))
        return;
    const os::MutexLocker lock(entry.use->mutex);
    giveUp(entry.db);
}

// Ends the session when it has held a write transaction without a statement for limit: every
// other writer of its database waits for it meanwhile. A session in a statement is not idle.
void endWhenIdleWriter(Entry& entry, Clock::time_point now, std::chrono::milliseconds limit) {
    if (!entry.use->mutex.tryLock()) {
        entry.idleSince = now;
        return;
    }
    const quint64 uses = entry.use->uses;
    if (sqlite3_txn_state(entry.db, nullptr) != SQLITE_TXN_WRITE || uses != entry.usesSeen) {
        entry.usesSeen = uses;
        entry.idleSince = now;
    } else if (limit.count() > 0 && now - entry.idleSince >= limit && !entry.use->ended) {
        entry.use->endedIdle = true;
        entry.use->ended = true;
        giveUp(entry.db);
    }
    entry.use->mutex.unlock();
}

void onServiceStopped(const QString& serviceName) {
    const std::optional<QString> instance = instanceOfEngineService(serviceName);
    if (!instance)
        return;
    LiveSessions::instance().endStopped(*instance);
    HandlePool::instance().releaseAll();
    completeStoppedDatabases(*instance, kStopWaitMs);
}

// Every stop of an engine's service in a process that has the engine completes the databases'
// files; the listener is there from the program's start on, sessions or not.
const bool stopsHandled = [] {
    os::ServiceManager::addStopListener(onServiceStopped);
    return true;
}();

} // namespace

class LiveSessions::State {
public:
    ~State() {
        if (watcher_.joinable()) {
            const quint64 one = 1;
            (void)!::write(wake_.get(), &one, sizeof one);
            watcher_.join();
        }
    }

    quint64 add(Entry entry) EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        if (!watcher_.joinable())
            startWatching();
        entries_.emplace(++lastId_, std::move(entry));
        return lastId_;
    }

    void remove(quint64 id) EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        entries_.erase(id);
    }

    void endIdleWriters(std::chrono::milliseconds limit) EXCLUDES(mutex_) {
        const Clock::time_point now = Clock::now();
        const os::MutexLocker lock(mutex_);
        for (auto& [id, entry] : entries_)
            endWhenIdleWriter(entry, now, limit);
    }

    void endStopped(const QString& instance) EXCLUDES(mutex_) {
        const std::optional<quint64> running = runningGeneration(instance);
        const os::MutexLocker lock(mutex_);
        for (const auto& [id, entry] : entries_) {
            if (entry.instance == instance && entry.serviceGeneration != running)
                end(entry);
        }
    }

    void endAll() EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        for (const auto& [id, entry] : entries_) {
            entry.use->programEnds = true;
            end(entry);
        }
    }

private:
    // Service records are replaced whole (renamed into place): every change of one is an event
    // of the registry's folder.
    void startWatching() REQUIRES(mutex_) {
        os::posix::UniqueFd events(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        wake_ = os::posix::UniqueFd(::eventfd(0, EFD_CLOEXEC));
        const QByteArray folder = QFile::encodeName(os::ServiceManager().registryDir());
        if (!events.valid() || !wake_.valid() ||
            ::inotify_add_watch(events.get(), folder.constData(),
                                IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0)
            return; // without a watch, sessions still end at their next statement
        watcher_ = std::thread([this, events = std::move(events)] { watch(events.get()); });
    }

    // Waits for changes of the service registry, and looks at the sessions' idle write
    // transactions in between.
    void watch(int events) EXCLUDES(mutex_) {
        pollfd watched[2] = {{events, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            const std::chrono::milliseconds limit = idleTransactionLimit();
            const int ready = ::poll(watched, 2, static_cast<int>(lookInterval(limit).count()));
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0) {
                endIdleWriters(limit);
                continue;
            }
            if (watched[1].revents)
                return;
            char buffer[4096];
            while (::read(events, buffer, sizeof buffer) > 0) {
            }
            for (const QString& instance : liveInstances())
                endStopped(instance);
            HandlePool::instance().releaseAll();
        }
    }

    QSet<QString> liveInstances() EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        QSet<QString> instances;
        for (const auto& [id, entry] : entries_)
            instances.insert(entry.instance);
        return instances;
    }

    os::Mutex mutex_;
    std::map<quint64, Entry> entries_ GUARDED_BY(mutex_);
    quint64 lastId_ GUARDED_BY(mutex_) = 0;
    os::posix::UniqueFd wake_;
    std::thread watcher_;
};

LiveSessions::Registration::~Registration() {
    if (!registryGone)
        LiveSessions::instance().state_->remove(id_);
}

LiveSessions& LiveSessions::instance() {
    static LiveSessions sessions;
    return sessions;
}

LiveSessions::LiveSessions()
    : state_(std::make_unique<State>()) {
    (void)stopsHandled;
}

LiveSessions::~LiveSessions() {
    registryGone = true;
}

std::unique_ptr<LiveSessions::Registration> LiveSessions::add(const QString& instance,
                                                              quint64 serviceGeneration,
                                                              std::shared_ptr<HandleUse> use,
                                                              sqlite3* db) {
    Entry entry;
    entry.instance = instance.toUpper();
    entry.serviceGeneration = serviceGeneration;
    entry.use = std::move(use);
    entry.db = db;
    return std::make_unique<Registration>(state_->add(std::move(entry)));
}

void LiveSessions::endStopped(const QString& instance) {
    state_->endStopped(instance.toUpper());
}

void LiveSessions::endAll() {
    state_->endAll();
}

} // namespace engine::sqlite
