// The service registry: its records on disk, their states and start modes.
#include "os/service_manager.h"

#include "os/atomic_file.h"
#include "os/error.h"
#include "os/service_record.h"
#include "os/system_root.h"

#include <QDir>
#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace os {
namespace {

using service_record::isValidName;

// Whether the registry folder is missing (an empty registry); throws when it exists but cannot be
// opened.
bool registryMissing(const QString& dir) {
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
        // Only a path that does not exist counts as an empty registry; a refused permission, for
        // example, is an error.
        if (errno == ENOENT)
            return true;
        throw Error(u"The service registry "_qs + dir + u" cannot be opened."_qs);
    }
    // Opened only to find out whether the folder can be read. A path that is not a folder gives no
    // handle and throws as well.
    DIR* handle = S_ISDIR(st.st_mode) ? ::opendir(QFile::encodeName(dir).constData()) : nullptr;
    if (!handle)
        throw Error(u"The service registry "_qs + dir + u" cannot be opened."_qs);
    ::closedir(handle);
    return false;
}

// Holds the registry's lock file for the life of the object.
class RegistryLock {
public:
    // Creates the folder when it is missing, so even a change to an unknown service leaves an
    // empty registry behind rather than none.
    explicit RegistryLock(const QString& dir) {
        if (!QDir().mkpath(dir))
            throw Error(u"The service registry "_qs + dir + u" cannot be created."_qs);
        // Cannot collide with a record, whose file name ends in ".service".
        const QByteArray path = QFile::encodeName(dir + u"/.lock"_qs);
        // Each lock opens the file anew, and flock() belongs to that opening, so two threads of
        // one process exclude each other just as two processes do. O_CLOEXEC keeps a program
        // started meanwhile from inheriting the lock.
        fd_.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd_.valid() || ::flock(fd_.get(), LOCK_EX) != 0)
            throw Error(u"The service registry "_qs + dir + u" cannot be locked."_qs);
    }

private:
    posix::UniqueFd fd_;
};

} // namespace

ServiceManager::ServiceManager()
    : ServiceManager(SystemRoot::serviceRegistryDir()) {}

ServiceManager::ServiceManager(QString registryDir)
    : dir_(std::move(registryDir)) {}

// "Print" and "PRINT" both give "print.service". The name is not checked here: one with a slash
// could lead out of the folder, so isValidName() has to pass before the file is touched.
QString ServiceManager::recordPath(const QString& name) const {
    return dir_ + u'/' + name.toLower() + u".service"_qs;
}

QString ServiceManager::stateWord(const QString& name) const {
    try {
        if (registryMissing(dir_))
            return QStringLiteral("not_service");
    } catch (const Error&) {
        return QStringLiteral("error");
    }
    QFile file(recordPath(name));
    // The name is tested first, so an invalid one never reaches open().
    if (!isValidName(name) || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("not_service");
    const std::optional<ServiceRecord> r = service_record::parse(file.readAll(), name);
    if (!r)
        return QStringLiteral("not_status");
    const int state = r->state;
    static const char* const words[] = {"stop",    "starting",     "stopping", "running",
                                        "waiting", "pausewaiting", "paused"};
    // The number comes from the file unchecked, so the range is tested before it becomes an index.
    // States count from 1: Running is 4 and takes words[3].
    if (state < ServiceState::Stopped || state > ServiceState::Paused)
        return QStringLiteral("Unknown_Status");
    return QString::fromLatin1(words[state - 1]);
}

// Takes no lock, and must not: change(), create() and remove() call it while they hold one, and a
// second flock() through another descriptor would wait for the first forever. Readers manage
// without because a record is replaced whole.
std::optional<ServiceRecord> ServiceManager::record(const QString& name) const {
    if (registryMissing(dir_) || !isValidName(name))
        return std::nullopt;
    QFile file(recordPath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that is there but does not open is an error, not an unknown service.
        if (!file.exists())
            return std::nullopt;
        throw Error(u"The service "_qs + name + u" cannot be opened."_qs);
    }
    std::optional<ServiceRecord> r = service_record::parse(file.readAll(), name);
    if (!r)
        throw Error(u"The state of the service "_qs + name + u" cannot be read."_qs);
    return r;
}

// Reads, changes and writes under one lock, so two processes cannot overwrite each other's change.
// When apply throws, nothing is written and the old record stays.
template <typename Change> void ServiceManager::change(const QString& name, Change&& apply) {
    RegistryLock lock(dir_);
    std::optional<ServiceRecord> r = record(name);
    if (!r)
        throw Error(u"The service "_qs + name + u" does not exist as an installed service."_qs);
    apply(*r);
    writeFileAtomically(recordPath(name), service_record::format(*r));
}

void ServiceManager::create(const QString& name, const QString& displayName, StartMode mode) {
    // Needed before record(), which returns nothing for an invalid name and would make it look
    // free.
    if (!isValidName(name))
        throw Error(u"The service name "_qs + name + u" is not valid."_qs);
    RegistryLock lock(dir_);
    // Names that differ only in case share a file and so count as taken. A record that cannot be
    // read throws here and is not overwritten.
    if (record(name))
        throw Error(u"The service "_qs + name + u" already exists."_qs);
    ServiceRecord r;
    r.name = name;
    r.displayName = displayName;
    r.startMode = mode;
    writeFileAtomically(recordPath(name), service_record::format(r));
}

void ServiceManager::remove(const QString& name) {
    RegistryLock lock(dir_);
    if (!record(name))
        throw Error(u"The service "_qs + name + u" does not exist as an installed service."_qs);
    if (!QFile::remove(recordPath(name)))
        throw Error(u"The service "_qs + name + u" cannot be removed."_qs);
}

// Leaves the state alone: a running service that is disabled keeps running, and only its next
// start is refused.
void ServiceManager::setStartMode(const QString& name, StartMode mode) {
    change(name, [mode](ServiceRecord& r) { r.startMode = mode; });
}

void ServiceManager::start(const QString& name) {
    // The checks run under the lock, so of two callers starting the same service only one
    // succeeds. Only the record changes; no process is launched here.
    change(name, [&name](ServiceRecord& r) {
        if (r.startMode == StartMode::Disabled)
            throw Error(u"The service "_qs + name + u" cannot be started: it is disabled."_qs);
        if (r.state == ServiceState::Running)
            throw Error(u"An instance of the service "_qs + name + u" is already running."_qs);
        r.state = ServiceState::Running;
    });
}

void ServiceManager::stop(const QString& name) {
    change(name, [&name](ServiceRecord& r) {
        if (r.state == ServiceState::Stopped)
            throw Error(u"The service "_qs + name + u" has not been started."_qs);
        r.state = ServiceState::Stopped;
        // Written together with the state. A watch that began at generation 3 finds 4 after a stop
        // and a new start, and so knows that the run it saw is over.
        ++r.generation;
    });
    // Comes after change() has released the lock, so a listener can use the registry itself. A
    // failed stop throws earlier and notifies nobody.
    notifyStopListeners(name);
}

} // namespace os
