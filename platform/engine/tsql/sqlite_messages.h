// SQL Server's words and numbers for the embedded engine's failures of a translated statement: a
// duplicate key, a NULL in a column that takes none, a broken reference or check, a table that
// exists, and the failures of the translation's functions. Any thread.
#pragma once

#include "engine/tsql/schema.h"

#include <QString>
#include <optional>

namespace tsql {

struct ServerMessage {
    int number = 0;
    QString text;
};

// SQL Server's message and number for SQLite's message of a failed statement whose first word
// (INSERT, UPDATE, DELETE...) is verb; empty when SQLite's message is none of these.
std::optional<ServerMessage> sqlServerMessage(const QString& sqliteMessage, const QString& verb,
                                              const Schema& schema);

} // namespace tsql
