#include "engine/sqlite/lock_release.h"

namespace engine::sqlite {

void LockRelease::released() {
    {
        const os::MutexLocker lock(mutex_);
        ++count_;
    }
    released_.notify_all();
}

quint64 LockRelease::waitAfter(quint64 seen, std::chrono::microseconds atMost) {
    const auto deadline = std::chrono::steady_clock::now() + atMost;
    os::MutexLocker lock(mutex_);
    while (count_ == seen && lock.waitUntil(released_, deadline)) {
    }
    return count_;
}

} // namespace engine::sqlite
