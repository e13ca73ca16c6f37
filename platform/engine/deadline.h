// The time limit of one statement or connection attempt, on the monotonic clock. Used by one
// thread.
#pragma once

#include <chrono>
#include <climits>

namespace engine {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // No limit.
    Deadline() = default;
    // A limit of that many seconds from now; 0 means no limit.
    static Deadline in(int seconds) {
        Deadline d;
        if (seconds > 0)
            d.end_ = Clock::now() + std::chrono::seconds(seconds);
        return d;
    }

    bool limited() const { return end_ != Clock::time_point::max(); }
    bool expired() const { return limited() && Clock::now() >= end_; }
    // Milliseconds left, for SQLite's lock waits (INT_MAX when unlimited, 0 when expired).
    int remainingMs() const {
        if (!limited())
            return INT_MAX;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
        return left.count() <= 0 ? 0 : left.count() >= INT_MAX ? INT_MAX : int(left.count());
    }

private:
    Clock::time_point end_ = Clock::time_point::max();
};

} // namespace engine
