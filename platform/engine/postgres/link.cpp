#include "engine/postgres/link.h"

#include "engine/postgres/errors.h"

#include <cerrno>
#include <poll.h>
#include <utility>
#include <vector>

namespace engine::postgres {
namespace {

// Waits until the socket is ready for events or the deadline passes; false at the deadline.
bool waitFor(PGconn* conn, short events, const Deadline& deadline) {
    pollfd descriptor{PQsocket(conn), events, 0};
    for (;;) {
        const int timeout = deadline.limited() ? deadline.remainingMs() : -1;
        const int ready = ::poll(&descriptor, 1, timeout);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            throwConnectionError(conn);
    }
}

// The rows that a command's result says it changed (INSERT, UPDATE, DELETE, MERGE); 0 for others.
qint64 changedRows(const PGresult* result) {
    static const QByteArrayList counted = {"INSERT", "UPDATE", "DELETE", "MERGE"};
    const QByteArray command(PQcmdStatus(const_cast<PGresult*>(result)));
    if (!counted.contains(command.left(command.indexOf(' '))))
        return 0;
    return QByteArray(PQcmdTuples(const_cast<PGresult*>(result))).toLongLong();
}

// Whether a command may have changed the declarations of tables.
bool changesDeclarations(const PGresult* result) {
    const QByteArray command(PQcmdStatus(const_cast<PGresult*>(result)));
    return command.startsWith("CREATE") || command.startsWith("ALTER") ||
           command.startsWith("DROP");
}

// The server's notices (a table dropped IF EXISTS that was not there...) are no failures.
void ignoreNotice(void*, const char*) {}

} // namespace

Link::Link(const ServerTarget& target, int connectTimeoutSeconds) {
    const ConnectParameters parameters = connectParameters(target, connectTimeoutSeconds);
    conn_ =
        PQconnectStartParams(parameters.keywordArray().data(), parameters.valueArray().data(), 0);
    if (!conn_)
        throw EngineError(ErrorCode::StatementFailed, QStringLiteral("Out of memory"));
    // The server's refusals and farewells then carry their SQLSTATE in the message (errors.h).
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
    const Deadline deadline = Deadline::in(connectTimeoutSeconds);
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED || PQstatus(conn_) == CONNECTION_BAD) {
            PGconn* failed = std::exchange(conn_, nullptr);
            const std::unique_ptr<PGconn, void (*)(PGconn*)> closing(failed, PQfinish);
            throwConnectionError(failed);
        }
        if (!waitFor(conn_, status == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
            PQfinish(std::exchange(conn_, nullptr));
            throw EngineError(ErrorCode::ConnectTimeout,
                              u"Login timeout expired: PostgreSQL server '"_qs + target.dataSource +
                                  u"' did not answer in time."_qs);
        }
        status = PQconnectPoll(conn_);
    }
}

Link::~Link() {
    PQfinish(conn_);
}

void Link::checkAlive() {
    if (lost_)
        throw EngineError(ErrorCode::ServiceStopped,
                          QStringLiteral("The connection to the PostgreSQL server was given up."));
    // A server that ended the connection while it was idle has sent its farewell and closed the
    // socket: reading what is there finds the end. While a statement is in progress its rows are
    // left to next(): reading ahead here would pull the rest of a large result into libpq's buffer.
    pollfd descriptor{PQsocket(conn_), POLLIN, 0};
    for (int reads = 0;
         reads < 3 && PQstatus(conn_) == CONNECTION_OK &&
         PQtransactionStatus(conn_) != PQTRANS_ACTIVE && ::poll(&descriptor, 1, 0) > 0;
         ++reads)
        PQconsumeInput(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throwConnectionError(conn_);
}

void Link::sent(int accepted) {
    if (!accepted)
        throwConnectionError(conn_);
    cancelled_ = false;
}

void Link::sendQuery(const QByteArray& sql, const Parameters& parameters) {
    sent(PQsendQueryParams(conn_, sql.constData(), parameters.count(), parameters.types(),
                           parameters.values(), parameters.lengths(), parameters.formats(), 0));
}

void Link::sendPrepare(const QByteArray& name, const QByteArray& sql) {
    sent(PQsendPrepare(conn_, name.constData(), sql.constData(), 0, nullptr));
}

void Link::sendDescribe(const QByteArray& name) {
    sent(PQsendDescribePrepared(conn_, name.constData()));
}

void Link::sendPrepared(const QByteArray& name, const Parameters& parameters, Rows rows) {
    sent(PQsendQueryPrepared(conn_, name.constData(), parameters.count(), parameters.values(),
                             parameters.lengths(), parameters.formats(),
                             rows == Rows::Binary ? 1 : 0));
    if (rows != Rows::Discarded)
        PQsetSingleRowMode(conn_);
}

Result Link::next() {
    while (PQisBusy(conn_)) {
        if (!waitFor(conn_, POLLIN, cancelled_ ? Deadline() : deadline_)) {
            // Past the deadline: the server is asked to cancel, and its answer then awaited.
            char reason[256] = {};
            const std::unique_ptr<PGcancel, void (*)(PGcancel*)> cancel(PQgetCancel(conn_),
                                                                        PQfreeCancel);
            if (!cancel || !PQcancel(cancel.get(), reason, sizeof reason)) {
                // The statement goes on and the connection cannot serve another one.
                lost_ = true;
                throw EngineError(ErrorCode::ServiceStopped,
                                  u"The statement could not be cancelled: "_qs +
                                      QString::fromUtf8(reason).trimmed());
            }
            cancelled_ = true;
            continue;
        }
        if (!PQconsumeInput(conn_))
            throwConnectionError(conn_);
    }
    return Result(PQgetResult(conn_));
}

Result Link::only() {
    Result result = next();
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result.get());
    drain();
    return result;
}

void Link::drain() {
    while (next()) {
    }
}

void Link::fail(const PGresult* result) {
    const bool cancelled = cancelled_;
    if (PQstatus(conn_) == CONNECTION_OK)
        drain();
    if (cancelled && result &&
        errorCodeOf(PQresultErrorField(result, PG_DIAG_SQLSTATE)) == ErrorCode::Timeout)
        throwTimeout();
    throwResultError(conn_, result);
}

Link::Outcome Link::finish() {
    Outcome outcome;
    while (const Result result = next()) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(result.get());
        outcome.changedRows += changedRows(result.get());
        outcome.changedDeclarations |= changesDeclarations(result.get());
    }
    return outcome;
}

// A failed transaction takes no statement before its end or a rollback to a savepoint: the
// forgotten statements wait for a later call then.
void Link::deallocateForgotten() {
    if (forgotten_.isEmpty() || PQtransactionStatus(conn_) == PQTRANS_INERROR)
        return;
    QByteArray sql;
    for (const QByteArray& name : std::as_const(forgotten_))
        sql += "DEALLOCATE " + name + ';';
    forgotten_.clear();
    sent(PQsendQuery(conn_, sql.constData()));
    finish();
}

} // namespace engine::postgres
