#include "engine/sqlite/log_vfs.h"

#include "os/thread_annotations.h"

#include <QFile>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace engine::sqlite {
namespace {

constexpr const char* kName = "vevuvevod-log";
constexpr std::string_view kWalSuffix = "-wal";

sqlite3_vfs* unixVfs() {
    static sqlite3_vfs* const base = sqlite3_vfs_find("unix");
    return base;
}

// Log files by data file. SQLite keeps the name of an open file, so every name given out stays.
class LogFiles {
public:
    // Never destroyed: SQLite asks the layer about a log whenever a connection closes, and the
    // connections kept by the pool close while the process's static objects are being destroyed.
    static LogFiles& instance() {
        static LogFiles* const files = new LogFiles;
        return *files;
    }

    void add(const std::string& dataFile, const std::string& logFile) EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        const auto found = logs_.find(dataFile);
        if (found == logs_.end() || *found->second != logFile)
            logs_[dataFile] = &names_.emplace_back(logFile);
    }

    // The log file for a name SQLite gives its log; the name itself when it is no such name.
    const char* logFor(const char* walName) const EXCLUDES(mutex_) {
        const std::string_view name(walName);
        if (!name.ends_with(kWalSuffix))
            return walName;
        const os::MutexLocker lock(mutex_);
        const auto found = logs_.find(std::string(name.substr(0, name.size() - kWalSuffix.size())));
        return found == logs_.end() ? walName : found->second->c_str();
    }

private:
    mutable os::Mutex mutex_;
    std::map<std::string, const std::string*> logs_ GUARDED_BY(mutex_);
    std::deque<std::string> names_ GUARDED_BY(mutex_);
};

int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    if (name[0] != '/' || static_cast<int>(std::strlen(name)) >= size)
        return SQLITE_CANTOPEN;
    std::strcpy(out, name);
    return SQLITE_OK;
}

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const char* path = (flags & SQLITE_OPEN_WAL) ? LogFiles::instance().logFor(name) : name;
    return unixVfs()->xOpen(unixVfs(), path, file, flags, outFlags);
}

int access(sqlite3_vfs*, const char* name, int flags, int* result) {
    return unixVfs()->xAccess(unixVfs(), LogFiles::instance().logFor(name), flags, result);
}

int deleteFile(sqlite3_vfs*, const char* name, int syncDir) {
    const char* log = LogFiles::instance().logFor(name);
    if (log == name)
        return unixVfs()->xDelete(unixVfs(), name, syncDir);
    // The log file is one of the database's two files: it is emptied, never removed.
    if (::truncate(log, 0) != 0 && errno != ENOENT)
        return SQLITE_IOERR_DELETE;
    return SQLITE_OK;
}

} // namespace

const char* logVfsName() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        static sqlite3_vfs vfs = *unixVfs();
        vfs.pNext = nullptr;
        vfs.zName = kName;
        vfs.xFullPathname = fullPathname;
        vfs.xOpen = open;
        vfs.xAccess = access;
        vfs.xDelete = deleteFile;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

void registerLogFile(const QString& dataFile, const QString& logFile) {
    LogFiles::instance().add(QFile::encodeName(dataFile).toStdString(),
                             QFile::encodeName(logFile).toStdString());
}

} // namespace engine::sqlite
