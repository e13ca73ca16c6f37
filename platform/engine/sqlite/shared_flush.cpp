#include "engine/sqlite/shared_flush.h"

#include "os/unique_fd.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace engine::sqlite {
namespace {

// SQLite's own automatic checkpoint, which a connection's commit hook replaces: at this many
// frames in the log.
constexpr int kCheckpointFrames = 1000;

// The log file that the flushes of a database make durable, opened at its first flush and kept.
// A connection that opens the database looks whether the file at the path is still the one kept:
// one made anew there (the database dropped and created again, or its files replaced while no
// connection had them open) is opened for the next flush. While any connection has the database
// open, its files stay the ones that its commits write.
class LogFile {
public:
    explicit LogFile(QByteArray path)
        : path_(std::move(path)) {}

    void follow() EXCLUDES(mutex_) {
        struct stat atPath {};
        const bool found = ::stat(path_.constData(), &atPath) == 0;
        const os::MutexLocker lock(mutex_);
        struct stat kept {};
        if (found && file_ && ::fstat(file_->get(), &kept) == 0 && kept.st_dev == atPath.st_dev &&
            kept.st_ino == atPath.st_ino)
            return;
        file_.reset();
    }

    // 0, or the errno value of the open or of the flush that failed.
    int flush() EXCLUDES(mutex_) {
        std::shared_ptr<const os::posix::UniqueFd> file;
        {
            const os::MutexLocker lock(mutex_);
            if (!file_) {
                os::posix::UniqueFd opened(::open(path_.constData(), O_RDONLY | O_CLOEXEC));
                if (!opened.valid())
                    return errno;
                file_ = std::make_shared<const os::posix::UniqueFd>(std::move(opened));
            }
            file = file_; // a follow() meanwhile closes it only once this flush is done
        }
        return ::fdatasync(file->get()) == 0 ? 0 : errno;
    }

private:
    const QByteArray path_;
    os::Mutex mutex_;
    std::shared_ptr<const os::posix::UniqueFd> file_ GUARDED_BY(mutex_);
};

// What the commits of the connections to one database share: the flush of its log file and the
// signal of the write lock's release.
struct CommitHooks {
    explicit CommitHooks(const QString& logFile)
        : log(QFile::encodeName(logFile))
        , flush([this] { return log.flush(); }) {}

    LogFile log;
    SharedFlush flush;
    LockRelease released;
};

// The hooks of each log file; kept for the life of the process, as connections point at them.
CommitHooks& hooksOf(const QString& logFile) {
    static os::Mutex mutex;
    static std::map<QString, std::unique_ptr<CommitHooks>> hooks;
    const os::MutexLocker lock(mutex);
    std::unique_ptr<CommitHooks>& found = hooks[logFile];
    if (!found)
        found = std::make_unique<CommitHooks>(logFile);
    return *found;
}

thread_local FlushDeferral* deferral = nullptr;

// Runs after each commit of a connection, once the write lock is released. A failed flush fails
// the statement that committed, so that its client is not told of a success that may be lost.
int onCommitted(void* context, sqlite3* db, const char* database, int frames) {
    auto* hooks = static_cast<CommitHooks*>(context);
    hooks->released.released();
    const int error = FlushDeferral::takes(hooks->flush) ? 0 : hooks->flush.flushWritten();
    if (frames >= kCheckpointFrames)
        sqlite3_wal_checkpoint(db, database);
    return error == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

} // namespace

bool FlushDeferral::takes(SharedFlush& flush) {
    if (!deferral)
        return false;
    deferral->flush_ = &flush;
    return true;
}

FlushDeferral::FlushDeferral()
    : outer_(std::exchange(deferral, this)) {}

FlushDeferral::~FlushDeferral() {
    deferral = outer_;
}

SharedFlush::SharedFlush(std::function<int()> flush)
    : flush_(std::move(flush)) {}

int SharedFlush::flushWritten() {
    os::MutexLocker lock(mutex_);
    const quint64 ticket = ++requested_;
    while (completed_ < ticket) {
        if (flushing_) {
            // The running flush may have begun before this call: wait for it, then look again.
            lock.wait(flushed_);
            continue;
        }
        flushing_ = true;
        const quint64 covered = requested_;
        lock.unlock();
        const int error = flush_();
        lock.relock();
        flushing_ = false;
        if (error == 0)
            completed_ = covered;
        flushed_.notify_all();
        if (error != 0)
            return error;
    }
    return 0;
}

void flushCommitsTogether(sqlite3* db, const QString& logFile) {
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    CommitHooks& hooks = hooksOf(logFile);
    hooks.log.follow();
    sqlite3_wal_hook(db, onCommitted, &hooks);
}

LockRelease& lockReleaseOf(const QString& logFile) {
    return hooksOf(logFile).released;
}

} // namespace engine::sqlite
