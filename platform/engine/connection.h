// A connection to a database of the engine, addressed by an OLE DB connection string. It never asks
// for a login, and a command or query that needs it opens it on demand. A connection and its
// commands and queries are used by one thread.
#pragma once

#include "engine/schema_stamp.h"

#include <QString>
#include <functional>
#include <memory>

namespace engine {

namespace detail {
class Session;
class SharedWriter;
} // namespace detail

class Connection {
public:
    static constexpr int kDefaultConnectionTimeout = 15;
    static constexpr int kDefaultCommandTimeout = 30;

    Connection();
    explicit Connection(const QString& connectionString);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Throws EngineError (NotOpen) while the connection is open.
    void setConnectionString(const QString& connectionString);
    const QString& connectionString() const { return connectionString_; }
    // Seconds that opening may take; 0 waits without limit.
    void setConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
    int connectionTimeout() const { return connectionTimeout_; }
    // Seconds that a statement run by execute() may take; 0 waits without limit.
    void setCommandTimeout(int seconds) { commandTimeout_ = seconds; }
    int commandTimeout() const { return commandTimeout_; }
    // Whether the administration statements (CREATE, DROP, BACKUP and RESTORE DATABASE) run on
    // this connection: off unless the program's own administration turns it on, so that the
    // statements of a client never reach them. Refused: EngineError (PermissionDenied). Set
    // before opening, it also keeps the connection string's login for the connection's own
    // statements on PostgreSQL, where a client's connection runs under a role of its own.
    void setAdministrationAllowed(bool allowed);
    bool administrationAllowed() const { return administrationAllowed_; }
    // Whether a statement inside a transaction skips the check of the engine's service that each
    // statement makes (off by default). The commit still refuses to commit after a stop, and a
    // stop still ends the running statement; what such a statement returned must then reach no
    // one before the commit has succeeded, as is so for the shared writer's requests.
    void setServiceCheckedAtCommit(bool atCommit);
    // Whether statements run by execute() and by commands that are not prepared stay compiled
    // for the next time their text comes (off by default), as for a connection that runs the
    // same few statements over and over.
    void setStatementsKept(bool kept);
    // Opens the connection unless it is open. Throws EngineError with the engine's message.
    void open();
    void close();
    bool isOpen() const { return session_ != nullptr; }
    // The database the open connection uses.
    QString databaseName() const;

    // Runs text with the connection's command timeout, discarding any rows; returns the rows
    // changed. Throws EngineError.
    qint64 execute(const QString& text);
    void beginTransaction();
    void commit();
    void rollback();
    // Whether the open connection is inside a transaction that was begun and not yet ended (also
    // one that failed on PostgreSQL); false when it is not open.
    bool inTransaction() const;
    // Commits, and returns before the commit is durable where the engine can (the embedded
    // engine): the call returned waits until it is, and throws EngineError when the flush fails.
    // The commit is visible to other connections at once; its client must not be told of it
    // before the call has returned.
    std::function<void()> commitBeforeDurable();
    // Where the schema of the connection's database stands as this connection sees it, without a
    // statement where the engine can: the stamp changes once a change of a table, view, index or
    // trigger is committed by any session of this process, when the connection's own
    // transaction or temporary objects change what it sees, and when it is opened anew. A
    // change committed by another process is seen once this connection has read the database
    // after it. Opens the connection when needed; throws EngineError.
    SchemaStamp schemaStamp();

    // A request that carries no transaction of its own: it makes its changes through the
    // connection it is given and returns whether to keep them (throwing undoes them as well).
    using Request = std::function<bool(Connection&)>;
    // Hands request to its database's shared writer (detail::SharedWriter) when this connection
    // may: on the embedded engine, while the connection holds no transaction, changed setting or
    // temporary object of its own. The request then runs on the writer's connection, in a
    // savepoint of a transaction shared with other sessions' requests, and this returns once that
    // transaction is durable, rethrowing what request threw; the row it inserted last, if it
    // kept one, is this connection's last insertion. False, with nothing run, when the
    // connection may not: the caller runs the request itself. Opens the connection when needed.
    bool runShared(const Request& request);
    // The same for a request that runs statement alone, which goes to the writer only when it is
    // one statement that changes rows (INSERT, UPDATE, DELETE, REPLACE).
    bool runShared(const QString& statement, const Request& request);

private:
    friend class Command;
    friend class Query;
    friend class detail::SharedWriter;

    // Runs work on the open session, made ready for a statement with that time limit (opened on
    // demand). A stopped service or a lost connection, whether found before the work or during
    // it, closes the connection and throws EngineError (ServiceStopped): the next statement then
    // opens anew, however late the loss was noticed.
    void runStatement(int timeoutSeconds, const std::function<void(detail::Session&)>& work);
    // The same for reading on in an open result; throws EngineError (NotOpen) when closed.
    void runFetch(int timeoutSeconds, const std::function<void(detail::Session&)>& work);
    void closingOnStop(const std::function<void()>& work);
    // The row a request on the shared writer inserted last (0: none) becomes this one's last.
    void takeInsertion(qint64 rowId);

    QString connectionString_;
    int connectionTimeout_ = kDefaultConnectionTimeout;
    int commandTimeout_ = kDefaultCommandTimeout;
    bool administrationAllowed_ = false;
    bool serviceCheckedAtCommit_ = false;
    bool statementsKept_ = false;
    std::unique_ptr<detail::Session> session_;
};

// Ends every session of this process on the embedded engine, as a stop of its service does: a
// running statement is interrupted and fails, as does the next statement of an idle session, and
// the Connection is closed. For the program's end, so that no client's statement holds it up. Any
// thread.
void endEmbeddedSessions();

} // namespace engine
