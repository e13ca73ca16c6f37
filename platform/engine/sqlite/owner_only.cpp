#include "engine/sqlite/owner_only.h"

#include "os/posix_file.h"
#include "os/thread_annotations.h"

#include <QDirIterator>
#include <map>

namespace engine::sqlite {
namespace {

// The run of the service in which each instance folder was last narrowed by this process.
class NarrowedRuns {
public:
    static NarrowedRuns& instance() {
        static NarrowedRuns runs;
        return runs;
    }

    // Whether the folder is still to be narrowed in that run; it counts as done from now on.
    bool claim(const QString& folder, quint64 generation) EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        const auto [entry, added] = runs_.try_emplace(folder, generation);
        if (!added && entry->second == generation)
            return false;
        entry->second = generation;
        return true;
    }

private:
    os::Mutex mutex_;
    std::map<QString, quint64> runs_ GUARDED_BY(mutex_);
};

} // namespace

void keepInstanceToOwner(const InstanceLayout& layout, const Catalog& catalog,
                         quint64 serviceGeneration) {
    if (!NarrowedRuns::instance().claim(layout.folder, serviceGeneration))
        return;
    QStringList paths = {layout.folder};
    QDirIterator entries(layout.folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        paths.append(entries.next());
    for (const QString& file : catalog.databaseFiles())
        paths << file << file + QStringLiteral("-shm");
    for (const QString& path : paths)
        os::posix::keepToOwner(path);
}

} // namespace engine::sqlite
