// The number of changes to a database's schema (its tables, views, indexes and triggers) made by
// the sessions of this process, per data file: a session raises it once the change is committed
// or rolled back, so that the other sessions know, without asking the database, whether what
// they read of the schema still holds. Any thread.
#pragma once

#include <QString>
#include <atomic>
#include <memory>

namespace engine::sqlite {

using SchemaGeneration = std::atomic<quint64>;

// The counter of the data file at path, the same one for every session of the process.
std::shared_ptr<SchemaGeneration> schemaGenerationOf(const QString& path);

} // namespace engine::sqlite
