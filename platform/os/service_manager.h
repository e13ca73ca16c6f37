// The service registry that stands in for the service control manager: one small record file per
// service (start mode, state) in SystemRoot::serviceRegistryDir(). Names are matched without regard
// to case. Any thread; changes are serialised across processes by a lock file in the registry.
//
// A record is the file "<name in lower case>.service": a line "[Service]", then lines "Key=Value"
// for Name, DisplayName, StartMode (auto, demand or disabled), State (the current-state number
// below) and Generation. Records are replaced whole, never changed in place.
#pragma once

#include "os/unique_fd.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace os {

enum class StartMode { Auto, Manual, Disabled };

// The current-state values of a service, as the service control manager numbers them.
namespace ServiceState {
constexpr int Stopped = 1;
constexpr int StartPending = 2;
constexpr int StopPending = 3;
constexpr int Running = 4;
constexpr int ContinuePending = 5;
constexpr int PausePending = 6;
constexpr int Paused = 7;
} // namespace ServiceState

struct ServiceRecord {
    QString name;
    QString displayName;
    StartMode startMode = StartMode::Manual;
    int state = ServiceState::Stopped;
    // Raised by every stop, so that whoever saw the service running can tell that it stopped since.
    quint64 generation = 0;
};

class ServiceManager {
public:
    // The registry at SystemRoot::serviceRegistryDir().
    ServiceManager();
    explicit ServiceManager(QString registryDir);

    // The state word of a service: "error" when the registry exists but cannot be opened,
    // "not_service" when the service cannot be opened (a registry that does not exist yet is
    // empty), "not_status" when its state cannot be read, else "stop", "starting", "stopping",
    // "running", "waiting", "pausewaiting", "paused" or "Unknown_Status". Never throws.
    QString stateWord(const QString& name) const;

    // The service's record; nullopt when there is no such service. Throws os::Error when the
    // registry or the record cannot be read.
    std::optional<ServiceRecord> record(const QString& name) const;

    // Registers a service, stopped. Throws os::Error when the name is taken or not valid.
    void create(const QString& name, const QString& displayName, StartMode mode);
    void remove(const QString& name);
    void setStartMode(const QString& name, StartMode mode);
    // Throws os::Error when the service does not exist, is disabled or is running already.
    void start(const QString& name);
    // Throws os::Error when the service does not exist or is not running.
    void stop(const QString& name);
    // Calls listener after every stop that this process carries out, with the service's name, on
    // the stopping thread. Listeners stay for the life of the process.
    static void addStopListener(std::function<void(const QString& name)> listener);

    // Carries out one service-control command line: "sc config NAME start= auto|demand|disabled",
    // "sc start NAME" or "sc stop NAME". Throws os::Error when it is malformed or fails.
    void runCommandLine(const QString& line);
    // Hands the lines to a background worker and returns at once. The worker carries them out one
    // after another, in order and after the lines of earlier calls, and ignores their outcome.
    void runCommandLinesDetached(const QStringList& lines) const;
    // Blocks until the worker has carried out every line handed to it so far.
    static void waitForDetachedCommands();

    // The file that holds the record of the named service.
    QString recordPath(const QString& name) const;
    const QString& registryDir() const { return dir_; }

private:
    template <typename Change> void change(const QString& name, Change&& apply);
    static void notifyStopListeners(const QString& name);

    QString dir_;
};

// Tells cheaply whether a service still runs as it did when the watch began: each check costs one
// stat() of the record file, which is read again only when it was replaced. What a watch read is
// shared with the watches that begin while the record stays the same file, and keeps that file
// open, so that a new record can never reuse its inode number. Used by one thread.
class ServiceWatch {
public:
    ServiceWatch(const ServiceManager& manager, const QString& name);

    // True while the service has been running without a stop since the watch began.
    bool isRunning();
    // The run of the service that the watch began in (raised by every stop).
    quint64 generation() const { return generation_; }

    struct Seen;

private:
    QString path_;
    std::shared_ptr<const Seen> seen_;
    quint64 generation_ = 0;
    bool running_ = false;
};

} // namespace os
