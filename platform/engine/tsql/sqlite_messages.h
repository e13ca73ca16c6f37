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

// The messages that both engines' failures of a constraint or a definition come to; statement is
// the failed statement's first word in capitals.
ServerMessage duplicateKeyViolation(bool primaryKey, const QString& table);
ServerMessage duplicateUniqueIndexRow(const QString& table, const QString& index);
ServerMessage nullNotAllowed(const QString& column, const QString& table, const QString& statement);
ServerMessage foreignKeyConflict(const QString& statement);
ServerMessage checkConflict(const QString& statement, const QString& constraint);
ServerMessage objectExists(const QString& name);

// SQL Server's message and number for SQLite's message of a failed statement whose first word
// (INSERT, UPDATE, DELETE...) is verb; empty when SQLite's message is none of these.
std::optional<ServerMessage> sqlServerMessage(const QString& sqliteMessage, const QString& verb,
                                              const Schema& schema);

} // namespace tsql
