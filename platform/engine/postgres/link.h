// One libpq connection to a PostgreSQL server, shared by a session and its cursors: connecting
// within a time limit, sending statements, and waiting for their results until the statement's
// deadline, past which the statement is cancelled and fails with Timeout. Used by the thread of
// its connection.
#pragma once

#include "engine/deadline.h"
#include "engine/postgres/parameters.h"
#include "engine/postgres/server_target.h"

#include <QByteArray>
#include <QByteArrayList>
#include <libpq-fe.h>
#include <memory>

namespace engine::postgres {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class Link {
public:
    // Connects within connectTimeoutSeconds (0: no limit). Throws EngineError: ConnectTimeout
    // past the limit, ServiceStopped when no server answers, the server's refusal otherwise.
    Link(const ServerTarget& target, int connectTimeoutSeconds);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    PGconn* get() const { return conn_; }
    const Deadline& deadline() const { return deadline_; }
    void setDeadline(const Deadline& deadline) { deadline_ = deadline; }
    // Throws ServiceStopped when the connection has been lost, also while idle.
    void checkAlive();

    // Each starts one statement, whose results next() then gives. Throw EngineError.
    void sendQuery(const QByteArray& sql, const Parameters& parameters);
    void sendPrepare(const QByteArray& name, const QByteArray& sql);
    void sendDescribe(const QByteArray& name);
    enum class Rows { Discarded, Text, Binary };
    // Rows other than Discarded come one result at a time, in that form.
    void sendPrepared(const QByteArray& name, const Parameters& parameters, Rows rows);

    // The next result of the statement that was sent, null after the last.
    Result next();
    // The one result of a statement that gives one: returned when it succeeded, thrown otherwise.
    Result only();
    // Throws the error of a failed result, after the statement's remaining results.
    [[noreturn]] void fail(const PGresult* result);
    // Reads the results of the statements that were sent to their end, discarding rows; throws
    // the error of the first that failed.
    struct Outcome {
        qint64 changedRows = 0;           // by INSERT, UPDATE, DELETE and MERGE
        bool changedDeclarations = false; // CREATE, ALTER or DROP ran
    };
    Outcome finish();
    // Discards the statement's remaining results.
    void drain();

    // Prepared statements whose cursors went, to be deallocated before the next statement.
    void forget(const QByteArray& name) { forgotten_ << name; }
    void deallocateForgotten();

private:
    void sent(int accepted);

    PGconn* conn_ = nullptr;
    Deadline deadline_;
    bool cancelled_ = false;
    // A statement past its deadline that could not be cancelled holds the connection.
    bool lost_ = false;
    QByteArrayList forgotten_;
};

} // namespace engine::postgres
