// Watching a service of the registry: the watch on its record and the listeners to its stops.
#include "os/service_manager.h"
#include "os/service_record.h"
#include "os/thread_annotations.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace os {
namespace {

struct StopListeners {
    Mutex mutex;
    std::vector<std::function<void(const QString&)>> listeners GUARDED_BY(mutex);
};

StopListeners& stopListeners() {
    static StopListeners listeners;
    return listeners;
}

} // namespace

void ServiceManager::addStopListener(std::function<void(const QString& name)> listener) {
    StopListeners& registered = stopListeners();
    const MutexLocker lock(registered.mutex);
    registered.listeners.push_back(std::move(listener));
}

void ServiceManager::notifyStopListeners(const QString& name) {
    StopListeners& registered = stopListeners();
    std::vector<std::function<void(const QString&)>> listeners;
    {
        const MutexLocker lock(registered.mutex);
        listeners = registered.listeners;
    }
    for (const auto& listener : listeners)
        listener(name);
}

ServiceWatch::ServiceWatch(const ServiceManager& manager, const QString& name)
    : path_(manager.recordPath(name)) {
    int state = 0;
    running_ = service_record::isValidName(name) && readRecord(state, generation_) &&
               state == ServiceState::Running;
}

bool ServiceWatch::readRecord(int& state, quint64& generation) {
    fd_.reset(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC));
    QFile file;
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 ||
        !file.open(fd_.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    inode_ = st.st_ino;
    const QHash<QString, QString> fields = service_record::fields(file.readAll());
    bool ok = false;
    state = fields.value(QStringLiteral("state")).toInt(&ok);
    generation = fields.value(QStringLiteral("generation")).toULongLong();
    return ok;
}

bool ServiceWatch::isRunning() {
    if (!running_)
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) == 0 && st.st_ino == inode_)
        return true;
    int state = 0;
    quint64 generation = 0;
    running_ = readRecord(state, generation) && state == ServiceState::Running &&
               generation == generation_;
    return running_;
}

} // namespace os
