// A connection to a database of the engine, addressed by an OLE DB connection string. It never asks
// for a login, and a command or query that needs it opens it on demand. A connection and its
// commands and queries are used by one thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace engine {

namespace detail {
class Session;
}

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
    // statements of a client never reach them. Refused: EngineError (PermissionDenied).
    void setAdministrationAllowed(bool allowed);
    bool administrationAllowed() const { return administrationAllowed_; }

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

private:
    friend class Command;
    friend class Query;

    // Runs work on the open session, made ready for a statement with that time limit (opened on
    // demand). A stopped service or a lost connection, whether found before the work or during
    // it, closes the connection and throws EngineError (ServiceStopped): the next statement then
    // opens anew, however late the loss was noticed.
    void runStatement(int timeoutSeconds, const std::function<void(detail::Session&)>& work);
    // The same for reading on in an open result; throws EngineError (NotOpen) when closed.
    void runFetch(int timeoutSeconds, const std::function<void(detail::Session&)>& work);
    void closingOnStop(const std::function<void()>& work);

    QString connectionString_;
    int connectionTimeout_ = kDefaultConnectionTimeout;
    int commandTimeout_ = kDefaultCommandTimeout;
    bool administrationAllowed_ = false;
    std::unique_ptr<detail::Session> session_;
};

} // namespace engine
