#include "engine/connection.h"

#include "engine/detail/session.h"
#include "engine/detail/shared_writer.h"
#include "engine/engine_error.h"
#include "engine/sqlite/live_sessions.h"

namespace engine {
namespace {

[[noreturn]] void notOpen() {
    throw EngineError(ErrorCode::NotOpen,
                      QStringLiteral("Operation is not allowed when the object is closed."));
}

} // namespace

Connection::Connection() = default;

Connection::Connection(const QString& connectionString)
    : connectionString_(connectionString) {}

Connection::~Connection() = default;

void Connection::setConnectionString(const QString& connectionString) {
    if (isOpen())
        throw EngineError(ErrorCode::NotOpen,
                          QStringLiteral("Operation is not allowed when the object is open."));
    connectionString_ = connectionString;
}

void Connection::setAdministrationAllowed(bool allowed) {
    // Remembered even while closed, because open() hands it to each new session.
    administrationAllowed_ = allowed;
    if (isOpen())
        session_->allowAdministration(allowed);
}

void Connection::setServiceCheckedAtCommit(bool atCommit) {
    serviceCheckedAtCommit_ = atCommit;
    if (isOpen())
        session_->checkServiceAtCommit(atCommit);
}

void Connection::setStatementsKept(bool kept) {
    statementsKept_ = kept;
    if (isOpen())
        session_->keepStatements(kept);
}

void Connection::open() {
    if (isOpen())
        return;
    session_ = detail::openSession(connectionString_, connectionTimeout_,
                                   administrationAllowed_ ? detail::SessionUse::Administration
                                                          : detail::SessionUse::Client);
    session_->allowAdministration(administrationAllowed_);
    session_->checkServiceAtCommit(serviceCheckedAtCommit_);
    session_->keepStatements(statementsKept_);
}

void Connection::close() {
    session_.reset();
}

QString Connection::databaseName() const {
    if (!isOpen())
        notOpen();
    return session_->databaseName();
}

void Connection::closingOnStop(const std::function<void()>& work) {
    try {
        work();
    } catch (const EngineError& e) {
        if (e.code() == ErrorCode::ServiceStopped)
            close();
        throw;
    }
}

void Connection::runStatement(int timeoutSeconds,
                              const std::function<void(detail::Session&)>& work) {
    open();
    closingOnStop([&] {
        session_->beginStatement(timeoutSeconds);
        work(*session_);
    });
}

void Connection::runFetch(int timeoutSeconds, const std::function<void(detail::Session&)>& work) {
    if (!isOpen())
        notOpen();
    closingOnStop([&] {
        session_->beginFetch(timeoutSeconds);
        work(*session_);
    });
}

qint64 Connection::execute(const QString& text) {
    qint64 changed = 0;
    runStatement(commandTimeout_,
                 [&](detail::Session& session) { changed = session.execute(text, {}); });
    return changed;
}

void Connection::beginTransaction() {
    execute(QStringLiteral("BEGIN"));
}

void Connection::commit() {
    execute(QStringLiteral("COMMIT"));
}

void Connection::rollback() {
    execute(QStringLiteral("ROLLBACK"));
}

std::function<void()> Connection::commitBeforeDurable() {
    std::function<void()> durable;
    runStatement(commandTimeout_,
                 [&](detail::Session& session) { durable = session.commitBeforeDurable(); });
    return durable;
}

SchemaStamp Connection::schemaStamp() {
    open();
    return session_->schemaStamp();
}

bool Connection::inTransaction() const {
    return isOpen() && session_->inTransaction();
}

void Connection::takeInsertion(qint64 rowId) {
    if (rowId != 0 && session_)
        session_->setLastInsertion(rowId);
}

bool Connection::runShared(const Request& request) {
    QString writer;
    runStatement(commandTimeout_,
                 [&](detail::Session& session) { writer = session.sharedWriter(); });
    if (writer.isEmpty())
        return false;
    takeInsertion(detail::SharedWriter::of(writer).run(connectionString_, request));
    return true;
}

bool Connection::runShared(const QString& statement, const Request& request) {
    QString writer;
    runStatement(commandTimeout_, [&](detail::Session& session) {
        if (session.isLoneDataChange(statement))
            writer = session.sharedWriter();
    });
    if (writer.isEmpty())
        return false;
    takeInsertion(detail::SharedWriter::of(writer).run(connectionString_, request));
    return true;
}

void endEmbeddedSessions() {
    sqlite::LiveSessions::instance().endAll();
}

} // namespace engine
