/*
 * Stamps a file by opening it and recording the state of that descriptor, then compares this with
 * a fresh stat of the path. A failure other than ENOENT leaves the kind Unknown, which matches
 * nothing. contents reads through the kept descriptor, so it still reaches the stamped file after
 * the path names another.
 */
#include "os/file_stamp.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>

namespace os {
namespace {

// The change time also reveals a rewrite whose modification time was set back.
bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(const QString& path) {
    FileStamp stamp;
    stamp.file_.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    // fstat on the descriptor, not stat on the path, ties the state to the very file kept open.
    if (stamp.file_.valid() && ::fstat(stamp.file_.get(), &stamp.state_) == 0)
        stamp.kind_ = Kind::Present;
    else if (!stamp.file_.valid() && errno == ENOENT)
        stamp.kind_ = Kind::Missing;
    return stamp;
}

bool FileStamp::matches(const QString& path) const {
    struct stat now {};
    const bool found = ::stat(QFile::encodeName(path).constData(), &now) == 0;
    switch (kind_) {
    case Kind::Present:
        return found && sameState(now, state_);
    case Kind::Missing:
        return !found && errno == ENOENT;
    case Kind::Unknown:
        break;
    }
    return false;
}

QByteArray FileStamp::contents(qsizetype maxBytes) const {
    QByteArray bytes;
    if (kind_ != Kind::Present)
        return bytes;
    bytes.resize(maxBytes);
    qsizetype size = 0;
    while (size < maxBytes) {
        // pread leaves the file offset alone, so each call starts at byte 0.
        const ssize_t n = ::pread(file_.get(), bytes.data() + size, maxBytes - size, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += n;
    }
    bytes.truncate(size);
    return bytes;
}

} // namespace os
