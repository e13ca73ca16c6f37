#include "engine/postgres/session.h"

#include "engine/admin_statement.h"
#include "engine/engine_error.h"
#include "engine/postgres/administration.h"
#include "engine/postgres/cursor.h"
#include "engine/postgres/statement_text.h"

namespace engine::postgres {
namespace {

[[noreturn]] void statementEmpty() {
    throw EngineError(ErrorCode::StatementInvalid, QStringLiteral("The statement is empty."));
}

// Whether a command may have changed the declarations of tables.
bool changesDeclarations(const PGresult* result) {
    const QByteArray command(PQcmdStatus(const_cast<PGresult*>(result)));
    return command.startsWith("CREATE") || command.startsWith("ALTER") ||
           command.startsWith("DROP");
}

} // namespace

Session::Session(const ServerTarget& target, int connectTimeoutSeconds)
    : target_(target)
    , link_(std::make_shared<Link>(target, connectTimeoutSeconds)) {
    // The maintenance database stands for the catalog "master" of the connection string.
    databaseName_ =
        target.database == kMaintenanceDatabase ? QStringLiteral("master") : target.database;
}

Session::~Session() {
    for (const std::weak_ptr<Cursor>& weak : cursors_) {
        if (const std::shared_ptr<Cursor> cursor = weak.lock())
            cursor->release();
    }
}

void Session::beginFetch(int timeoutSeconds) {
    link_->checkAlive();
    link_->setDeadline(Deadline::in(timeoutSeconds));
}

void Session::beginStatement(int timeoutSeconds) {
    beginFetch(timeoutSeconds);
    settleCursors();
    link_->deallocateForgotten();
}

void Session::settleCursors() {
    std::erase_if(cursors_, [](const std::weak_ptr<Cursor>& weak) { return weak.expired(); });
    for (const std::weak_ptr<Cursor>& weak : cursors_) {
        const std::shared_ptr<Cursor> cursor = weak.lock();
        if (cursor && cursor->active())
            cursor->fetch(*this, -1);
    }
}

std::shared_ptr<detail::Cursor> Session::compile(const QString& text) {
    refuseUnpermittedAdministration(text);
    const QList<StatementText> statements = statementsOf(text);
    if (statements.isEmpty())
        statementEmpty();
    return compileCursor(statements.first());
}

std::shared_ptr<Cursor> Session::compileCursor(const StatementText& statement) {
    const QByteArray name = "vevuvevod_" + QByteArray::number(++cursorsMade_);
    auto cursor = std::make_shared<Cursor>(link_, name, statement, tables_);
    cursors_.push_back(cursor);
    return cursor;
}

qint64 Session::run(const StatementText& statement, const QVariantList& parameters) {
    link_->sendQuery(statement.sql.toUtf8(), Parameters(parameters, statement.parameterCount));
    qint64 changed = 0;
    while (const Result result = link_->next()) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            link_->fail(result.get());
        changed += changedRows(result.get());
        if (changesDeclarations(result.get()))
            tables_.clear();
    }
    return changed;
}

qint64 Session::execute(const QString& text, const QVariantList& parameters,
                        std::shared_ptr<detail::Cursor>* prepared) {
    refuseUnpermittedAdministration(text);
    if (const std::optional<AdminStatement> statement = parseAdminStatement(text)) {
        carryOut(*statement, target_, PQbackendPID(link_->get()), link_->deadline());
        return 0;
    }
    const QList<StatementText> statements = statementsOf(text);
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

} // namespace engine::postgres
