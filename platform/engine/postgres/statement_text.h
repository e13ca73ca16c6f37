// The statements of a text for PostgreSQL: split at ";" and with the parameters ?1, ?2... (or ?)
// that the server's own statements and its clients write rewritten to PostgreSQL's $1, $2...
// String literals (also E'...'), quoted identifiers, comments and dollar quotes are left as they
// are. The embedded engine's BEGIN DEFERRED, IMMEDIATE or EXCLUSIVE becomes a plain BEGIN. Any
// thread.
#pragma once

#include <QList>
#include <QString>

namespace engine::postgres {

struct StatementText {
    QString sql;
    // The highest parameter number the statement uses: a bare "?" takes the number after the
    // highest before it, as the embedded engine numbers it.
    int parameterCount = 0;
};

// The statements of text in their order; those of blanks and comments only are left out.
QList<StatementText> statementsOf(const QString& text);

} // namespace engine::postgres
