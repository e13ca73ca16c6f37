#include "engine/read_ahead.h"

#include "engine/query.h"

#include <utility>

namespace engine {

ReadAhead::ReadAhead(Query& query, qsizetype blockBytes)
    : query_(query)
    , blockBytes_(blockBytes) {
    query_.beginReadAhead(*this);
}

ReadAhead::~ReadAhead() {
    query_.endReadAhead();
    if (!thread_.joinable())
        return;
    {
        const os::MutexLocker lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ReadAhead::start() {
    // The thread begins with the first block to read: a read that ends within its first block
    // (most are short) costs none.
    if (!thread_.joinable())
        thread_ = std::thread([this] { serve(); });
    {
        const os::MutexLocker lock(mutex_);
        requested_ = true;
        reading_ = true;
    }
    wake_.notify_one();
}

std::exception_ptr ReadAhead::wait() {
    os::MutexLocker lock(mutex_);
    while (reading_)
        lock.wait(done_);
    return std::exchange(error_, nullptr);
}

void ReadAhead::serve() {
    for (;;) {
        {
            os::MutexLocker lock(mutex_);
            while (!requested_ && !stopping_)
                lock.wait(wake_);
            if (!requested_)
                return;
            requested_ = false;
        }
        std::exception_ptr error;
        try {
            query_.readBlockAhead();
        } catch (...) {
            error = std::current_exception();
        }
        {
            const os::MutexLocker lock(mutex_);
            error_ = error;
            reading_ = false;
        }
        done_.notify_one();
    }
}

} // namespace engine
