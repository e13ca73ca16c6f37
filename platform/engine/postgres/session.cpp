#include "engine/postgres/session.h"

#include "engine/detail/admin_statement.h"
#include "engine/engine_error.h"
#include "engine/postgres/administration.h"
#include "engine/postgres/cursor.h"
#include "engine/postgres/statement_text.h"

namespace engine::postgres {
namespace {

QStringList sqlOf(const QList<StatementText>& statements) {
    QStringList texts;
    for (const StatementText& statement : statements)
        texts << statement.sql;
    return texts;
}

} // namespace

Session::Session(const ServerTarget& target, int connectTimeoutSeconds, detail::SessionUse use)
    : target_(target)
    , role_(use == detail::SessionUse::Client && target.database != kMaintenanceDatabase
                ? std::make_unique<SessionRole>(target, Deadline::in(connectTimeoutSeconds))
                : nullptr)
    , link_(std::make_shared<Link>(role_ ? role_->target() : target, connectTimeoutSeconds)) {
    // The maintenance database stands for the catalog "master" of the connection string.
    databaseName_ =
        target.database == kMaintenanceDatabase ? QStringLiteral("master") : target.database;
}

Session::~Session() {
    releaseCursors();
}

void Session::beginFetch(int timeoutSeconds) {
    link_->checkAlive();
    link_->setDeadline(Deadline::in(timeoutSeconds));
}

void Session::beginStatement(int timeoutSeconds) {
    beginFetch(timeoutSeconds);
    // The deadline is already set, so reading open cursors to their end counts against the new
    // statement's time limit.
    settleCursors();
    link_->deallocateForgotten();
}

std::shared_ptr<detail::Cursor> Session::compile(const QString& text) {
    const QList<StatementText> statements = statementsOf(text);
    checkStatements(sqlOf(statements), TextUse::ReadOne);
    if (statements.isEmpty())
        statementEmpty();
    return compileCursor(statements.first());
}

std::shared_ptr<Cursor> Session::compileCursor(const StatementText& statement) {
    // The counter rises before use and is never reset, so cursor names stay unique within the
    // session.
    const QByteArray name = "vevuvevod_" + QByteArray::number(++cursorsMade_);
    auto cursor = std::make_shared<Cursor>(link_, name, statement, tables_);
    track(cursor);
    return cursor;
}

qint64 Session::run(const StatementText& statement, const QVariantList& parameters) {
    link_->sendQuery(statement.sql.toUtf8(), Parameters(parameters, statement.parameterCount));
    const Link::Outcome outcome = link_->finish();
    // The table catalog is handed to each new cursor, so it is emptied once a statement has
    // changed declarations.
    if (outcome.changedDeclarations)
        tables_.clear();
    return outcome.changedRows;
}

qint64 Session::execute(const QString& text, const QVariantList& parameters,
                        std::shared_ptr<detail::Cursor>* prepared) {
    const QList<StatementText> statements = statementsOf(text);
    checkStatements(sqlOf(statements), TextUse::RunAll);
    if (const std::optional<AdminStatement> statement = parseAdminStatement(text)) {
        carryOut(*statement, target_, PQbackendPID(link_->get()), link_->deadline());
        return 0;
    }
    if (statements.isEmpty())
        statementEmpty();
    qint64 changed = 0;
    qsizetype next = 0;
    if (prepared) {
        if (!*prepared || (*prepared)->released())
            *prepared = compileCursor(statements.first());
        auto& cursor = static_cast<Cursor&>(**prepared);
        cursor.bind(parameters);
        changed += cursor.run();
        // Statements after the first are sent each time.
        next = 1;
    }
    for (; next < statements.size(); ++next)
        changed += run(statements[next], parameters);
    return changed;
}

bool Session::inTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(link_->get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

} // namespace engine::postgres
