#include "engine/detail/session.h"

#include "engine/detail/admin_statement.h"
#include "engine/engine_choice.h"
#include "engine/engine_error.h"
#include "engine/postgres/session.h"
#include "engine/sqlite/connect_target.h"
#include "engine/sqlite/session.h"

#include <atomic>

namespace engine::detail {

Session::Session()
    : serial_([] {
        static std::atomic<quint64> sessions{0};
        return ++sessions;
    }()) {}

void Session::checkStatements(const QStringList& statements, TextUse use) const {
    for (const QString& statement : statements) {
        const std::optional<QString> verb = administrationVerb(statement);
        if (verb && !administrationAllowed_)
            throw EngineError(ErrorCode::PermissionDenied,
                              u"Permission denied: "_qs + *verb +
                                  u" is an administration statement, which this connection may "
                                  u"not run."_qs);
    }
    if (use == TextUse::ReadOne && statements.size() > 1)
        throw EngineError(ErrorCode::StatementInvalid,
                          u"The text holds %1 statements, but only its first would run and "
                          u"give rows: send each statement on its own."_qs.arg(statements.size()));
}

std::function<void()> Session::commitBeforeDurable() {
    execute(QStringLiteral("COMMIT"), {});
    return [] {};
}

void Session::statementEmpty() {
    throw EngineError(ErrorCode::StatementInvalid, QStringLiteral("The statement is empty."));
}

void Session::settleCursors() {
    std::erase_if(cursors_, [](const std::weak_ptr<Cursor>& weak) { return weak.expired(); });
    for (const std::weak_ptr<Cursor>& weak : cursors_) {
        const std::shared_ptr<Cursor> cursor = weak.lock();
        if (cursor && cursor->active())
            cursor->fetch(*this, -1);
    }
}

void Session::releaseCursors() {
    for (const std::weak_ptr<Cursor>& weak : cursors_) {
        if (const std::shared_ptr<Cursor> cursor = weak.lock())
            cursor->release();
    }
}

std::unique_ptr<Session> openSession(const QString& connectionString, int connectTimeoutSeconds,
                                     SessionUse use) {
    if (!namesEmbeddedEngine(connectionString))
        return std::make_unique<postgres::Session>(postgres::serverTarget(connectionString),
                                                   connectTimeoutSeconds, use);
    return std::make_unique<sqlite::Session>(connectTarget(connectionString),
                                             connectTimeoutSeconds);
}

} // namespace engine::detail
