// The service registry's "sc" command lines: carried out at once, or in order on a worker thread.
#include "os/error.h"
#include "os/service_manager.h"
#include "os/service_record.h"
#include "os/thread_annotations.h"

#include <QRegularExpression>
#include <condition_variable>
#include <deque>
#include <thread>

namespace os {
namespace {

// Carries out handed-over command lines on one thread of its own, in the order they came.
class DetachedCommands {
public:
    // Built on first use and destroyed at process exit, when the destructor joins the worker.
    static DetachedCommands& instance() {
        static DetachedCommands commands;
        return commands;
    }

    // The whole batch is queued under one hold of the lock, so the lines of two callers never mix.
    // The first call starts the thread.
    void add(const QString& registryDir, const QStringList& lines) EXCLUDES(mutex_) {
        const MutexLocker lock(mutex_);
        for (const QString& line : lines)
            queue_.push_back({registryDir, line});
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
        wake_.notify_all();
    }

    void waitUntilIdle() EXCLUDES(mutex_) {
        MutexLocker lock(mutex_);
        // An empty queue is not enough: the last line leaves the queue before it is carried out,
        // and busy_ covers that time.
        while (!queue_.empty() || busy_)
            lock.wait(idle_);
    }

    ~DetachedCommands() {
        {
            // This inner scope releases the lock before join(), because run() needs it to wake up
            // and finish.
            const MutexLocker lock(mutex_);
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

    void run() EXCLUDES(mutex_) {
        MutexLocker lock(mutex_);
        for (;;) {
            while (!ending_ && queue_.empty())
                lock.wait(wake_);
            // Reached with an empty queue only when ending_ is set, so lines still queued at
            // process exit are carried out first.
            if (queue_.empty())
                return;
            // A copy, since pop_front() destroys the queued element and the task is used after the
            // lock is released.
            const Task task = queue_.front();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            // An exception that left the thread function would end the process, so a failed line
            // is dropped here and the next one still runs.
            try {
                ServiceManager(task.registryDir).runCommandLine(task.line);
            } catch (const Error&) {
                // The callers do not look at the outcome, as with a command line started hidden.
            }
            lock.relock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    Mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_ GUARDED_BY(mutex_);
    std::thread worker_ GUARDED_BY(mutex_);
    bool busy_ GUARDED_BY(mutex_) = false;
    bool ending_ GUARDED_BY(mutex_) = false;
};

} // namespace

void ServiceManager::runCommandLine(const QString& line) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Splitting at blanks means that a name cannot contain any: "sc start A B" has four words and
    // is refused below. "sc config A start=auto" also has four; its last word is cut after six
    // characters into "start=" and "auto", giving the five that the config branch expects.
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
        // The words are those of the record files, so "delayed-auto" is accepted too and becomes
        // Auto.
        const std::optional<StartMode> mode = service_record::startModeFromWord(words[4]);
        if (!mode)
            throw Error(u"Unknown start type: "_qs + words[4]);
        setStartMode(words[2], *mode);
    } else {
        throw Error(u"Not a service-control command line: "_qs + line);
    }
}

// The worker builds its own ServiceManager from the folder name, so this object may be gone before
// the lines run.
void ServiceManager::runCommandLinesDetached(const QStringList& lines) const {
    DetachedCommands::instance().add(dir_, lines);
}

// The queue is shared by the whole process, so this waits for the lines of other registries too. A
// stop listener running on the worker must not call it: busy_ stays true until that listener
// returns.
void ServiceManager::waitForDetachedCommands() {
    DetachedCommands::instance().waitUntilIdle();
}

} // namespace os
