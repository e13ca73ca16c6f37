#include "engine/sqlite/schema_generation.h"

#include "os/thread_annotations.h"

#include <QHash>

namespace engine::sqlite {

std::shared_ptr<SchemaGeneration> schemaGenerationOf(const QString& path) {
    // A process serves few databases: the counters stay for its lifetime.
    static os::Mutex mutex;
    static QHash<QString, std::shared_ptr<SchemaGeneration>> generations;
    const os::MutexLocker lock(mutex);
    std::shared_ptr<SchemaGeneration>& generation = generations[path];
    if (!generation)
        generation = std::make_shared<SchemaGeneration>(0);
    return generation;
}

} // namespace engine::sqlite
