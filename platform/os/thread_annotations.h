// Clang's thread-safety analysis (-Wthread-safety): the capability macros, which do nothing for
// other compilers, and a mutex and scoped lock that carry them, since neither QMutex nor
// libstdc++'s std::mutex is annotated. Any thread.
//
// A field that a mutex protects is declared GUARDED_BY(mutex_); a function that expects the
// caller to hold it REQUIRES(mutex_), one that takes it itself EXCLUDES(mutex_). A condition is
// waited for in a loop in the function that holds the lock, where the analysis sees the lock:
//     while (queue_.empty()) lock.wait(wake_);
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)

namespace os {

// A std::mutex that the analysis knows as a capability.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    // Takes the mutex unless another thread holds it; true when it was taken.
    bool tryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class MutexLocker;
    std::mutex mutex_;
};

// Holds a Mutex for its scope; it can let the mutex go for a while and take it again, and wait on
// a condition variable, which lets the mutex go while it waits.
class SCOPED_CAPABILITY MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex) ACQUIRE(mutex)
        : lock_(mutex.mutex_) {}
    ~MutexLocker() RELEASE() {}
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

    void unlock() RELEASE() { lock_.unlock(); }
    void relock() ACQUIRE() { lock_.lock(); }

    // Waits until condition is notified (or wakes spuriously); the caller checks what it waits for.
    void wait(std::condition_variable& condition) { condition.wait(lock_); }
    // As wait; false when deadline passed first.
    template <typename Clock, typename Duration>
    bool waitUntil(std::condition_variable& condition,
                   const std::chrono::time_point<Clock, Duration>& deadline) {
        return condition.wait_until(lock_, deadline) == std::cv_status::no_timeout;
    }

private:
    std::unique_lock<std::mutex> lock_;
};

} // namespace os
