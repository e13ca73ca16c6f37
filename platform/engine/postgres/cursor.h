// One prepared statement of a PostgreSQL session and the rows read from it. Rows stream from the
// server one at a time (libpq's single-row mode), so a cursor holds no more rows than it was asked
// for; while it is active the connection serves nothing else, and the session reads it to its end
// before another statement. Used by the thread of its connection.
#pragma once

#include "engine/detail/session.h"
#include "engine/postgres/fields.h"
#include "engine/postgres/link.h"
#include "engine/postgres/parameters.h"
#include "engine/postgres/statement_text.h"

#include <memory>

namespace engine::postgres {

class Cursor final : public detail::Cursor {
public:
    // Prepares the statement under name on link and describes its fields. Throws EngineError.
    Cursor(std::shared_ptr<Link> link, QByteArray name, const StatementText& statement,
           TableCatalog& tables);
    ~Cursor() override;

    void release() override;

    void bind(const QVariantList& values) override;
    // Runs the statement to its end, discarding rows; returns the rows it changed.
    qint64 run();
    void fetch(detail::Session& session, qsizetype maxRows) override;
    void rewind() override;

private:
    Link& link();
    void appendRowOrGiveUp(const PGresult* row);
    void appendRow(const PGresult* row);
    void appendBinaryRow(const PGresult* row);

    std::shared_ptr<Link> link_;
    QByteArray name_;
    int parameterCount_ = 0;
    Parameters parameters_;
    QList<ValueForm> forms_;
    QList<BinaryForm> binaryForms_; // empty when the rows are read as text
    QByteArray bytes_;              // a decoded bytea value
};

} // namespace engine::postgres
