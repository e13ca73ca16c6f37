// SQL Server's words and numbers for PostgreSQL's failures of a translated statement, from the
// SQLSTATE: a duplicate key, a NULL in a column that takes none, a broken reference or check, a
// value too long, a division by zero, a failed conversion, and the failures of the translation's
// functions, which speak SQL Server's words already. Any thread.
#pragma once

#include "engine/tsql/sqlite_messages.h"

#include <QByteArray>

namespace tsql {

struct PostgresFailure {
    QByteArray sqlState;
    QString message; // PostgreSQL's primary message
    QString table;   // the table it concerns, when PostgreSQL names one
};

// SQL Server's message and number for the failure of a statement whose first word is verb;
// empty when the SQLSTATE is none of these.
std::optional<ServerMessage> sqlServerMessage(const PostgresFailure& failure, const QString& verb,
                                              const Schema& schema);

} // namespace tsql
