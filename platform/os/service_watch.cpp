// Watching a service of the registry: the watch on its record and the listeners to its stops.
#include "os/file_stamp.h"
#include "os/service_manager.h"
#include "os/service_record.h"
#include "os/thread_annotations.h"

#include <map>
#include <optional>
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

// A record file as a watch saw it: nothing when it could not be read.
struct ServiceWatch::Seen {
    FileStamp stamp;
    std::optional<ServiceRecord> record;

    bool running() const { return record && record->state == ServiceState::Running; }
};

namespace {

// Far more than a record holds.
constexpr qsizetype kMaxRecordBytes = 64 * 1024;

// The record at path as it is now: the one seen last while the file stays the same, otherwise
// read again.
std::shared_ptr<const ServiceWatch::Seen> lookAtRecord(const QString& path) {
    static Mutex mutex;
    static std::map<QString, std::shared_ptr<const ServiceWatch::Seen>> latest GUARDED_BY(mutex);
    std::shared_ptr<const ServiceWatch::Seen> seen;
    {
        const MutexLocker lock(mutex);
        seen = latest[path];
    }
    if (seen && seen->stamp.matches(path))
        return seen;
    auto fresh = std::make_shared<ServiceWatch::Seen>();
    fresh->stamp = FileStamp::of(path);
    fresh->record = service_record::parse(fresh->stamp.contents(kMaxRecordBytes), QString());
    const MutexLocker lock(mutex);
    latest[path] = fresh;
    return fresh;
}

} // namespace

ServiceWatch::ServiceWatch(const ServiceManager& manager, const QString& name)
    : path_(manager.recordPath(name)) {
    if (!service_record::isValidName(name))
        return;
    seen_ = lookAtRecord(path_);
    if (seen_->record)
        generation_ = seen_->record->generation;
    running_ = seen_->running();
}

bool ServiceWatch::isRunning() {
    if (!running_)
        return false;
    if (seen_->stamp.matches(path_))
        return true;
    seen_ = lookAtRecord(path_);
    running_ = seen_->running() && seen_->record->generation == generation_;
    return running_;
}

} // namespace os
