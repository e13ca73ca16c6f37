// An open connection to one database of a PostgreSQL server: statements sent with their
// parameters as values, the statement time limit enforced by cancelling, the administration
// statements carried out (administration.h). Used by the thread of its connection.
//
// A lost connection (the server stopped or went away, or ended the session) fails the statement
// that finds it with ServiceStopped, when it begins or while its results are read: the Connection
// then closes the session and its next statement connects anew.
#pragma once

#include "engine/detail/session.h"
#include "engine/postgres/client_roles.h"
#include "engine/postgres/fields.h"
#include "engine/postgres/link.h"
#include "engine/postgres/server_target.h"
#include "engine/postgres/statement_text.h"

#include <memory>

namespace engine::postgres {

class Cursor;

class Session final : public detail::Session {
public:
    // Connects within connectTimeoutSeconds (0: no limit): a client's session under a role of
    // its own (client_roles.h), unless its database is the maintenance database. Throws
    // EngineError.
    Session(const ServerTarget& target, int connectTimeoutSeconds, detail::SessionUse use);
    ~Session() override;

    // Active cursors are read to their end: the connection serves one statement at a time.
    void beginStatement(int timeoutSeconds) override;
    void beginFetch(int timeoutSeconds) override;
    std::shared_ptr<detail::Cursor> compile(const QString& text) override;
    qint64 execute(const QString& text, const QVariantList& parameters,
                   std::shared_ptr<detail::Cursor>* prepared = nullptr) override;
    bool inTransaction() const override;

private:
    std::shared_ptr<Cursor> compileCursor(const StatementText& statement);
    qint64 run(const StatementText& statement, const QVariantList& parameters);

    // The login's, for the administration statements.
    ServerTarget target_;
    // Goes after the connection made under it.
    std::unique_ptr<SessionRole> role_;
    std::shared_ptr<Link> link_;
    TableCatalog tables_;
    quint64 cursorsMade_ = 0;
};

} // namespace engine::postgres
