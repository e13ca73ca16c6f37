// Inside a transaction open on PostgreSQL a failed statement dooms the whole transaction, where
// SQL Server undoes the statement alone and lets the transaction go on. Each statement a client
// sends inside its transaction therefore runs under a savepoint of its own: a failure rolls back
// to it, and the transaction goes on, unless the failure is one that PostgreSQL ends the
// transaction for (a deadlock, a serialization failure), which ends it here too, as SQL Server
// rolls a deadlock's victim back. Used by the instance's thread.
#pragma once

#include "engine/connection.h"
#include "os/error.h"

#include <type_traits>

namespace appserver {

class StatementSavepoint {
public:
    // Sets the savepoint when active and the connection is inside a transaction.
    StatementSavepoint(engine::Connection& connection, bool active);
    StatementSavepoint(const StatementSavepoint&) = delete;
    StatementSavepoint& operator=(const StatementSavepoint&) = delete;

    // The statement ran: what it did stays in the transaction.
    void release();
    // The statement failed: its changes go. Returns whether the whole transaction ended with
    // it (the failure ended it, or the savepoint could not be rolled back to).
    bool undo(const os::Error& failure);

private:
    engine::Connection& connection_;
    bool set_ = false;
};

// Runs work under a StatementSavepoint, throwing its failure again; ended() is called when the
// failure ended the transaction.
template <typename Work, typename Ended>
auto runAlone(engine::Connection& connection, bool active, Work work, Ended ended)
    -> decltype(work()) {
    StatementSavepoint savepoint(connection, active);
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            savepoint.release();
        } else {
            auto result = work();
            savepoint.release();
            return result;
        }
    } catch (const os::Error& e) {
        if (savepoint.undo(e))
            ended();
        throw;
    }
}

} // namespace appserver
