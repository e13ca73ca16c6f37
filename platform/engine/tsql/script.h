// A text of statements in SQL Server's dialect as one engine's statements: each statement parsed,
// resolved against the schema as the statements before it leave it, and written. Any thread.
#pragma once

#include "engine/tsql/schema.h"

#include <QStringList>

namespace tsql {

enum class TargetEngine { Sqlite, Postgres };

struct TranslatedScript {
    QStringList statements; // the engine's, in their order
    int count = 0;          // of the text's own statements
    // Whether a statement makes, changes or drops the session's own temporary tables only.
    bool changesSessionTables = false;
};

// Throws SqlError where the text cannot be read or translated exactly. With after, that is the
// schema as the text's statements leave current.
TranslatedScript translateScript(const QString& text, const Schema& current, TargetEngine engine,
                                 Schema* after = nullptr);

} // namespace tsql
