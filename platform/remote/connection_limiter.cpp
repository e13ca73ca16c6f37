/*
 * Counts places in a state shared by the limiter and its tickets, so that a ticket can still give
 * its place back after the limiter is gone.
 */
#include "remote/connection_limiter.h"

namespace remote {

ConnectionLimiter::ConnectionLimiter(int maxTotal, int maxPerAddress)
    : state_(std::make_shared<State>(maxTotal, maxPerAddress)) {}

std::optional<ConnectionLimiter::Ticket> ConnectionLimiter::admit(const QString& address) {
    const os::MutexLocker lock(state_->mutex);
    int& fromAddress = state_->perAddress[address];
    const bool full = (state_->maxTotal > 0 && state_->total >= state_->maxTotal) ||
                      (state_->maxPerAddress > 0 && fromAddress >= state_->maxPerAddress);
    if (full) {
        // The lookup above added a zero entry for a new address; it is taken out so that refused
        // addresses do not pile up.
        if (fromAddress == 0)
            state_->perAddress.remove(address);
        return std::nullopt;
    }
    ++fromAddress;
    ++state_->total;
    return Ticket(state_, address);
}

int ConnectionLimiter::count() const {
    const os::MutexLocker lock(state_->mutex);
    return state_->total;
}

void ConnectionLimiter::setOnEmpty(std::function<void()> onEmpty) {
    const os::MutexLocker lock(state_->mutex);
    state_->onEmpty = std::move(onEmpty);
}

ConnectionLimiter::Ticket::~Ticket() {
    // A moved-from ticket holds no place.
    if (!state_)
        return;
    std::function<void()> notify;
    {
        const os::MutexLocker lock(state_->mutex);
        auto it = state_->perAddress.find(address_);
        if (it != state_->perAddress.end() && --it.value() == 0)
            state_->perAddress.erase(it);
        if (--state_->total == 0)
            notify = state_->onEmpty;
    }
    // Called with the mutex released, so that a callback using count() or admit() does not
    // deadlock.
    if (notify)
        notify();
}

} // namespace remote
