#include "engine/sqlite/handle_pool.h"

#include "os/thread_annotations.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace engine::sqlite {
namespace {

using Clock = std::chrono::steady_clock;

// Set once the pool is gone at the process's end: a session ending later closes its connection.
std::atomic<bool> poolGone{false};

} // namespace

FileIdentity FileIdentity::of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino};
}

class HandlePool::State {
public:
    struct Idle {
        HandleOrigin origin;
        Database db;
        Clock::time_point since;
    };

    ~State() {
        {
            const os::MutexLocker lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (reaper.joinable())
            reaper.join();
    }

    // Moves the idle connections that match out of the pool.
    template <typename Match> std::vector<Database> takeOut(Match&& match) REQUIRES(mutex) {
        std::vector<Database> taken;
        for (Idle& entry : idle) {
            if (match(entry))
                taken.push_back(std::move(entry.db));
        }
        std::erase_if(idle, [](const Idle& entry) { return !entry.db; });
        return taken;
    }

    // Closes the idle connections that match, after the lock is released.
    template <typename Match> void closeWhere(Match&& match) EXCLUDES(mutex) {
        std::vector<Database> closing;
        const os::MutexLocker lock(mutex);
        closing = takeOut(match);
    }

    void startReaper() REQUIRES(mutex) {
        if (!reaper.joinable())
            reaper = std::thread([this] { reap(); });
    }

    os::Mutex mutex;
    std::condition_variable wake;
    std::vector<Idle> idle GUARDED_BY(mutex); // oldest first
    std::thread reaper GUARDED_BY(mutex);
    bool stopping GUARDED_BY(mutex) = false;

private:
    // Closes connections once they have been idle for their lifetime. Closing may checkpoint the
    // log, so it happens outside the lock.
    void reap() EXCLUDES(mutex) {
        os::MutexLocker lock(mutex);
        while (!stopping) {
            if (idle.empty()) {
                lock.wait(wake);
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (now < idle.front().since + kIdleLifetime) {
                lock.waitUntil(wake, idle.front().since + kIdleLifetime);
                continue;
            }
            std::vector<Database> expired =
                takeOut([now](const Idle& entry) { return entry.since + kIdleLifetime <= now; });
            lock.unlock();
            expired.clear();
            lock.relock();
        }
    }
};

HandlePool& HandlePool::instance() {
    static HandlePool pool;
    return pool;
}

HandlePool::HandlePool()
    : state_(std::make_unique<State>()) {}

HandlePool::~HandlePool() {
    poolGone = true;
}

std::optional<Database> HandlePool::take(const HandleOrigin& origin) {
    if (poolGone || origin.file == FileIdentity{})
        return std::nullopt;
    std::vector<Database> stale;
    std::optional<Database> found;
    const os::MutexLocker lock(state_->mutex);
    // The most recently used connection has the warmest cache. (Reverse iterators, not
    // std::views::reverse: clang 14 cannot compile libstdc++ 12's views.)
    for (auto it = state_->idle.rbegin(); it != state_->idle.rend(); ++it) {
        State::Idle& entry = *it;
        if (entry.origin.path != origin.path)
            continue;
        if (entry.origin != origin)
            stale.push_back(std::move(entry.db));
        else if (!found)
            found = std::move(entry.db);
    }
    std::erase_if(state_->idle, [](const State::Idle& entry) { return !entry.db; });
    return found;
}

void HandlePool::give(HandleOrigin origin, Database db) {
    if (poolGone || origin.file == FileIdentity{})
        return;
    const os::MutexLocker lock(state_->mutex);
    const auto kept = std::ranges::count_if(
        state_->idle, [&](const State::Idle& entry) { return entry.origin.path == origin.path; });
    if (state_->stopping || kept >= kMaxIdlePerFile)
        return;
    state_->idle.push_back({std::move(origin), std::move(db), Clock::now()});
    state_->startReaper();
    // With other connections kept, the reaper wakes for the oldest of them before this one.
    if (state_->idle.size() == 1)
        state_->wake.notify_one();
}

void HandlePool::release(const QString& path) {
    if (!poolGone)
        state_->closeWhere([&](const State::Idle& entry) { return entry.origin.path == path; });
}

void HandlePool::releaseAll() {
    if (!poolGone)
        state_->closeWhere([](const State::Idle&) { return true; });
}

} // namespace engine::sqlite
