// Admission of connections under a total limit and a limit per client address, with a ticket
// that holds a place until it is dropped. Any thread.
#pragma once

#include "os/thread_annotations.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace remote {

class ConnectionLimiter {
    struct State;

public:
    // A place taken; given back when the ticket goes.
    class Ticket {
    public:
        Ticket(Ticket&&) noexcept = default;
        Ticket& operator=(Ticket&&) noexcept = default;
        ~Ticket();

    private:
        friend class ConnectionLimiter;
        Ticket(std::shared_ptr<State> state, QString address)
            : state_(std::move(state))
            , address_(std::move(address)) {}
        std::shared_ptr<State> state_;
        QString address_;
    };

    // 0 for a limit means none.
    ConnectionLimiter(int maxTotal, int maxPerAddress);

    // A ticket, or nothing when either limit is reached.
    std::optional<Ticket> admit(const QString& address);
    int count() const;
    // Called (on the thread that dropped the last ticket) whenever the count falls to 0.
    void setOnEmpty(std::function<void()> onEmpty);

private:
    struct State {
        State(int maxTotal, int maxPerAddress)
            : maxTotal(maxTotal)
            , maxPerAddress(maxPerAddress) {}

        const int maxTotal;
        const int maxPerAddress;
        mutable os::Mutex mutex;
        int total GUARDED_BY(mutex) = 0;
        QHash<QString, int> perAddress GUARDED_BY(mutex);
        std::function<void()> onEmpty GUARDED_BY(mutex);
    };
    std::shared_ptr<State> state_;
};

} // namespace remote
