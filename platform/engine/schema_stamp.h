// Where the schema that a session sees stands (Connection::schemaStamp): equal stamps mean the
// tables, views and columns are as they were, so that what was read of them, or worked out from
// them, still holds.
#pragma once

#include <QtGlobal>

namespace engine {

struct SchemaStamp {
    // The session the stamp was taken in: a new session may see another schema.
    quint64 session = 0;
    // The changes of the schema made by the sessions of this process on the same database.
    quint64 shared = 0;
    // The changes the session saw otherwise (its own temporary objects, another process's).
    quint64 own = 0;

    bool operator==(const SchemaStamp&) const = default;
};

} // namespace engine
