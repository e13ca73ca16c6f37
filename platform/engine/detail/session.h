// What a connection needs of an engine: an open session on one database, and the compiled
// statements (cursors) that read rows from it. Each engine implements both; Connection, Command
// and Query only use them through this interface. Used by the thread of their connection.
#pragma once

#include "engine/detail/row_buffer.h"
#include "engine/field.h"
#include "engine/schema_stamp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

namespace engine::detail {

class Session;

class Cursor {
public:
    virtual ~Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Whether the statement was given up because its session ended: it must be compiled again.
    bool released() const { return released_; }
    // Gives the statement up because its session ends.
    virtual void release() = 0;

    // Rewinds the statement and binds values to its parameters ?1, ?2...
    virtual void bind(const QVariantList& values) = 0;
    // Reads up to maxRows rows (all when negative) into rows(), after the rows that were read
    // before unless the statement was rewound; rewinds the statement once it is done. Fails
    // with ServiceStopped once the session has ended.
    virtual void fetch(Session& session, qsizetype maxRows) = 0;
    // Stepped into the middle of its result: more rows may follow.
    bool active() const { return active_; }
    virtual void rewind() = 0;

    RowBuffer& rows() { return rows_; }
    // The field list, known once fetch() has run.
    const QList<Field>& fields() const { return fields_; }

protected:
    Cursor() = default;

    bool released_ = false;
    bool active_ = false;
    RowBuffer rows_;
    QList<Field> fields_;
};

class Session {
public:
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const QString& databaseName() const { return databaseName_; }
    // Whether the administration statements run here, and the settings that client SQL may not
    // change can be changed; refused with PermissionDenied otherwise.
    virtual void allowAdministration(bool allowed) { administrationAllowed_ = allowed; }
    // Whether statements inside a transaction skip the check of the engine's service that each
    // statement makes, leaving it to the commit (Connection::setServiceCheckedAtCommit).
    void checkServiceAtCommit(bool atCommit) { serviceCheckedAtCommit_ = atCommit; }
    // Whether execute() keeps the statements it compiles for the next time the same text comes
    // (Connection::setStatementsKept); an engine that compiles nothing ignores it.
    void keepStatements(bool keep) { statementsKept_ = keep; }

    // Readies the session for a new statement: fails with ServiceStopped when the engine has
    // stopped or the connection to it was lost, finishes whatever open results stand in the way
    // of another statement, and starts the statement's time limit.
    virtual void beginStatement(int timeoutSeconds) = 0;
    // The same for reading more rows of an open cursor, which stays as it is.
    virtual void beginFetch(int timeoutSeconds) = 0;

    // Compiles the first statement of text for repeated use; the session releases it when it
    // ends. Throws EngineError (StatementInvalid).
    virtual std::shared_ptr<Cursor> compile(const QString& text) = 0;
    // Runs every statement of text, or carries out the administration statement it holds;
    // returns the rows changed. With prepared, the first statement is compiled into it once and
    // reused while the session lasts.
    virtual qint64 execute(const QString& text, const QVariantList& parameters,
                           std::shared_ptr<Cursor>* prepared = nullptr) = 0;
    // Whether a transaction was begun and not yet ended.
    virtual bool inTransaction() const = 0;
    // Commits the open transaction, and returns before the commit is durable where the engine
    // can: the call returned waits until it is, and throws EngineError when the flush fails. Here
    // a commit is durable when it returns, and the call does nothing.
    virtual std::function<void()> commitBeforeDurable();
    // The database's shared writer (shared_writer.h) that a request of this session may go to
    // now, named by the database; empty when the engine has none, or while the session holds a
    // transaction, a changed setting or a temporary object of its own, which a request must see.
    virtual QString sharedWriter() const { return {}; }
    // Whether text is exactly one statement that changes rows (INSERT, UPDATE, DELETE, REPLACE)
    // and compiles here; any other text runs where it was sent.
    virtual bool isLoneDataChange(const QString&) { return false; }
    // The row id that the session's last insertion took (0: none), which a request that the
    // shared writer ran for the session leaves to it, as if the session had inserted the row.
    virtual qint64 lastInsertion() const { return 0; }
    virtual void setLastInsertion(qint64) {}
    // Where the schema the session sees stands now (Connection::schemaStamp). An engine that
    // cannot tell gives a new stamp every time.
    virtual SchemaStamp schemaStamp() { return {serial_, 0, ++stampsGiven_}; }

protected:
    Session();

    // How a text is used: every statement of it run, or the one statement whose rows are read.
    enum class TextUse { RunAll, ReadOne };
    // Checks every statement of a text, as the engine splits it, before any of it runs: each way
    // of sending text, on both engines, passes here first. Throws EngineError: PermissionDenied
    // for an administration statement that the session may not run, wherever it stands in the
    // text; StatementInvalid for a text to read that holds more than one statement, whose later
    // statements would not run.
    void checkStatements(const QStringList& statements, TextUse use) const;
    [[noreturn]] static void statementEmpty();

    // The cursors compiled here, which the session settles before a statement and releases when
    // it ends; it does not keep them alive.
    void track(const std::shared_ptr<Cursor>& cursor) { cursors_.push_back(cursor); }
    // Reads every cursor that stands in the middle of its result to its end.
    void settleCursors();
    // Releases the cursors still alive; the engine's session calls it first when it ends, while
    // its connection is still there.
    void releaseCursors();

    QString databaseName_;
    bool administrationAllowed_ = false;
    bool serviceCheckedAtCommit_ = false;
    bool statementsKept_ = false;
    // Unique among the sessions of the process.
    const quint64 serial_;

private:
    std::vector<std::weak_ptr<Cursor>> cursors_;
    quint64 stampsGiven_ = 0;
};

// Who a session serves: a client, whose statements reach only the database's objects (on
// PostgreSQL a role of its own, client_roles.h), or the program's own administration, which
// keeps the connection string's login.
enum class SessionUse { Client, Administration };

// Opens a session on the engine that the connection string's provider names, within
// connectTimeoutSeconds (0: no limit). Throws EngineError (ProviderUnknown for a provider of no
// engine here).
std::unique_ptr<Session> openSession(const QString& connectionString, int connectTimeoutSeconds,
                                     SessionUse use);

} // namespace engine::detail
