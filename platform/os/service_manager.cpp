#include "os/service_manager.h"

#include "os/atomic_file.h"
#include "os/error.h"
#include "os/system_root.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace os {
namespace {

const QString kSection = QStringLiteral("[Service]");

bool isValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 256 || name == u"."_qs || name == u".."_qs)
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            return false;
    }
    return true;
}

QString startModeWord(StartMode mode) {
    switch (mode) {
    case StartMode::Auto:
        return QStringLiteral("auto");
    case StartMode::Disabled:
        return QStringLiteral("disabled");
    case StartMode::Manual:
        break;
    }
    return QStringLiteral("demand");
}

std::optional<StartMode> startModeFromWord(const QString& word) {
    const QString w = word.toLower();
    if (w == u"auto"_qs || w == u"delayed-auto"_qs)
        return StartMode::Auto;
    if (w == u"demand"_qs)
        return StartMode::Manual;
    if (w == u"disabled"_qs)
        return StartMode::Disabled;
    return std::nullopt;
}

QHash<QString, QString> parseRecord(const QByteArray& data) {
    QHash<QString, QString> fields;
    for (const QByteArray& line : data.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            fields.insert(QString::fromUtf8(line.left(eq)).trimmed().toLower(),
                          QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return fields;
}

QByteArray formatRecord(const ServiceRecord& r) {
    QString text = kSection + u'\n';
    text += u"Name="_qs + r.name + u'\n';
    text += u"DisplayName="_qs + r.displayName + u'\n';
    text += u"StartMode="_qs + startModeWord(r.startMode) + u'\n';
    text += u"State="_qs + QString::number(r.state) + u'\n';
    text += u"Generation="_qs + QString::number(r.generation) + u'\n';
    return text.toUtf8();
}

// Whether the registry folder is missing (an empty registry); throws when it exists but cannot be
// opened.
bool registryMissing(const QString& dir) {
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        throw Error(u"The service registry "_qs + dir + u" cannot be opened."_qs);
    }
    DIR* handle = S_ISDIR(st.st_mode) ? ::opendir(QFile::encodeName(dir).constData()) : nullptr;
    if (!handle)
        throw Error(u"The service registry "_qs + dir + u" cannot be opened."_qs);
    ::closedir(handle);
    return false;
}

// Holds the registry's lock file for the life of the object.
class RegistryLock {
public:
    explicit RegistryLock(const QString& dir) {
        if (!QDir().mkpath(dir))
            throw Error(u"The service registry "_qs + dir + u" cannot be created."_qs);
        const QByteArray path = QFile::encodeName(dir + u"/.lock"_qs);
        fd_.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd_.valid() || ::flock(fd_.get(), LOCK_EX) != 0)
            throw Error(u"The service registry "_qs + dir + u" cannot be locked."_qs);
    }

private:
    posix::UniqueFd fd_;
};

// Carries out handed-over command lines on one thread of its own, in the order they came.
class DetachedCommands {
public:
    static DetachedCommands& instance() {
        static DetachedCommands commands;
        return commands;
    }

    void add(const QString& registryDir, const QStringList& lines) {
        std::lock_guard lock(mutex_);
        for (const QString& line : lines)
            queue_.push_back({registryDir, line});
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
        wake_.notify_all();
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    ~DetachedCommands() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            wake_.notify_all();
        }
        if (worker_.joinable())
            worker_.join();
    }

private:
    struct Task {
        QString registryDir;
        QString line;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            const Task task = queue_.front();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            try {
                ServiceManager(task.registryDir).runCommandLine(task.line);
            } catch (const Error&) {
                // The callers do not look at the outcome, as with a command line started hidden.
            }
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    std::thread worker_;
    bool busy_ = false;
    bool ending_ = false;
};

} // namespace

ServiceManager::ServiceManager()
    : ServiceManager(SystemRoot::serviceRegistryDir()) {}

ServiceManager::ServiceManager(QString registryDir)
    : dir_(std::move(registryDir)) {}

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
    if (!isValidName(name) || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("not_service");
    bool ok = false;
    const int state = parseRecord(file.readAll()).value(QStringLiteral("state")).toInt(&ok);
    if (!ok)
        return QStringLiteral("not_status");
    static const char* const words[] = {"stop",    "starting",     "stopping", "running",
                                        "waiting", "pausewaiting", "paused"};
    if (state < ServiceState::Stopped || state > ServiceState::Paused)
        return QStringLiteral("Unknown_Status");
    return QString::fromLatin1(words[state - 1]);
}

std::optional<ServiceRecord> ServiceManager::record(const QString& name) const {
    if (registryMissing(dir_) || !isValidName(name))
        return std::nullopt;
    QFile file(recordPath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return std::nullopt;
        throw Error(u"The service "_qs + name + u" cannot be opened."_qs);
    }
    const QHash<QString, QString> fields = parseRecord(file.readAll());
    ServiceRecord r;
    bool stateOk = false;
    r.name = fields.value(QStringLiteral("name"), name);
    r.displayName = fields.value(QStringLiteral("displayname"));
    r.startMode =
        startModeFromWord(fields.value(QStringLiteral("startmode"))).value_or(StartMode::Manual);
    r.state = fields.value(QStringLiteral("state")).toInt(&stateOk);
    r.generation = fields.value(QStringLiteral("generation")).toULongLong();
    if (!stateOk)
        throw Error(u"The state of the service "_qs + name + u" cannot be read."_qs);
    return r;
}

template <typename Change> void ServiceManager::change(const QString& name, Change&& apply) {
    RegistryLock lock(dir_);
    std::optional<ServiceRecord> r = record(name);
    if (!r)
        throw Error(u"The service "_qs + name + u" does not exist as an installed service."_qs);
    apply(*r);
    writeFileAtomically(recordPath(name), formatRecord(*r));
}

void ServiceManager::create(const QString& name, const QString& displayName, StartMode mode) {
    if (!isValidName(name))
        throw Error(u"The service name "_qs + name + u" is not valid."_qs);
    RegistryLock lock(dir_);
    if (record(name))
        throw Error(u"The service "_qs + name + u" already exists."_qs);
    ServiceRecord r;
    r.name = name;
    r.displayName = displayName;
    r.startMode = mode;
    writeFileAtomically(recordPath(name), formatRecord(r));
}

void ServiceManager::remove(const QString& name) {
    RegistryLock lock(dir_);
    if (!record(name))
        throw Error(u"The service "_qs + name + u" does not exist as an installed service."_qs);
    if (!QFile::remove(recordPath(name)))
        throw Error(u"The service "_qs + name + u" cannot be removed."_qs);
}

void ServiceManager::setStartMode(const QString& name, StartMode mode) {
    change(name, [mode](ServiceRecord& r) { r.startMode = mode; });
}

void ServiceManager::start(const QString& name) {
    change(name, [&name](ServiceRecord& r) {
        if (r.startMode == StartMode::Disabled)
            throw Error(u"The service "_qs + name + u" cannot be started: it is disabled."_qs);
        if (r.state == ServiceState::Running)
            throw Error(u"An instance of the service "_qs + name + u" is already running."_qs);
        r.state = ServiceState::Running;
    });
}

namespace {

struct StopListeners {
    std::mutex mutex;
    std::vector<std::function<void(const QString&)>> listeners;
};

StopListeners& stopListeners() {
    static StopListeners listeners;
    return listeners;
}

} // namespace

void ServiceManager::stop(const QString& name) {
    change(name, [&name](ServiceRecord& r) {
        if (r.state == ServiceState::Stopped)
            throw Error(u"The service "_qs + name + u" has not been started."_qs);
        r.state = ServiceState::Stopped;
        ++r.generation;
    });
    StopListeners& registered = stopListeners();
    std::vector<std::function<void(const QString&)>> listeners;
    {
        const std::lock_guard lock(registered.mutex);
        listeners = registered.listeners;
    }
    for (const auto& listener : listeners)
        listener(name);
}

void ServiceManager::addStopListener(std::function<void(const QString& name)> listener) {
    StopListeners& registered = stopListeners();
    const std::lock_guard lock(registered.mutex);
    registered.listeners.push_back(std::move(listener));
}

void ServiceManager::runCommandLine(const QString& line) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = line.split(blanks, Qt::SkipEmptyParts);
    // "start=auto" written without its blank means the same as "start= auto".
    if (words.size() == 4 && words[3].startsWith(u"start="_qs, Qt::CaseInsensitive) &&
        words[3].size() > 6)
        words = {words[0], words[1], words[2], QStringLiteral("start="), words[3].mid(6)};
    if (words.size() < 3 || words[0].compare(u"sc"_qs, Qt::CaseInsensitive) != 0)
        throw Error(u"Not a service-control command line: "_qs + line);
    const QString verb = words[1].toLower();
    if (verb == u"start"_qs && words.size() == 3) {
        start(words[2]);
    } else if (verb == u"stop"_qs && words.size() == 3) {
        stop(words[2]);
    } else if (verb == u"config"_qs && words.size() == 5 &&
               words[3].compare(u"start="_qs, Qt::CaseInsensitive) == 0) {
        const std::optional<StartMode> mode = startModeFromWord(words[4]);
        if (!mode)
            throw Error(u"Unknown start type: "_qs + words[4]);
        setStartMode(words[2], *mode);
    } else {
        throw Error(u"Not a service-control command line: "_qs + line);
    }
}

void ServiceManager::runCommandLinesDetached(const QStringList& lines) const {
    DetachedCommands::instance().add(dir_, lines);
}

void ServiceManager::waitForDetachedCommands() {
    DetachedCommands::instance().waitUntilIdle();
}

ServiceWatch::ServiceWatch(const ServiceManager& manager, const QString& name)
    : path_(manager.recordPath(name)) {
    int state = 0;
    running_ =
        isValidName(name) && readRecord(state, generation_) && state == ServiceState::Running;
}

bool ServiceWatch::readRecord(int& state, quint64& generation) {
    fd_.reset(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC));
    QFile file;
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 ||
        !file.open(fd_.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    inode_ = st.st_ino;
    const QHash<QString, QString> fields = parseRecord(file.readAll());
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
