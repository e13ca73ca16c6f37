// The sessions of this process that are open on an engine instance, and their end when the
// instance's service stops, in this process or in another: a running statement is interrupted,
// open results and an open transaction are given up, so that no session holds a snapshot or a
// lock that keeps the database's files from being completed (see stopped_databases.h). Each
// process watches the service registry for stops while it has sessions. The same watcher ends a
// session that holds a write transaction without running a statement for longer than the
// installation's IdleTransactionTimeout: its transaction is rolled back and its next statement
// fails, so that the other writers of its database go on. Any thread.
#pragma once

#include "engine/sqlite/handle_use.h"

#include <QString>
#include <memory>
#include <sqlite3.h>

namespace engine::sqlite {

class LiveSessions {
public:
    // Keeps a session known as live for as long as it exists.
    class Registration {
    public:
        explicit Registration(quint64 id)
            : id_(id) {}
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        quint64 id_;
    };

    static LiveSessions& instance();
    ~LiveSessions();
    LiveSessions(const LiveSessions&) = delete;
    LiveSessions& operator=(const LiveSessions&) = delete;

    // A session on the instance, opened in the given run of its service, whose connection db is
    // used under use.
    std::unique_ptr<Registration> add(const QString& instance, quint64 serviceGeneration,
                                      std::shared_ptr<HandleUse> use, sqlite3* db);
    // Ends every live session on the instance that was opened in an earlier run of its service
    // than the one running now, or in any run when it runs no more. Waits for a statement that
    // runs to be interrupted.
    void endStopped(const QString& instance);
    // Ends every live session of this process, on every instance, as a stop does: for the
    // program's end, so that a running statement does not hold it up.
    void endAll();

private:
    LiveSessions();
    class State;
    std::unique_ptr<State> state_;
};

} // namespace engine::sqlite
