// What tells one state of a file from another: the file itself (device and inode) with its size
// and its modification and change times, or that there is no file. A stamp keeps the file open, so
// that while the stamp lives no new file can be given the inode number it holds. Any thread; one
// owner at a time.
#pragma once

#include "os/unique_fd.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

namespace os {

class FileStamp {
public:
    // A stamp that matches nothing.
    FileStamp() = default;
    // The file that path names now, or that there is none.
    static FileStamp of(const QString& path);

    // Whether path still names the stamped file, with its size and times as they were, or still
    // names nothing. Two changes in place within one tick of the file system's clock that leave
    // the size as it was cannot be told apart; a file replaced whole always can. A stamp of a file
    // that could not be opened matches nothing.
    bool matches(const QString& path) const;

    // What the stamped file holds now (it may have changed in place since the stamp): at most
    // maxBytes bytes. Empty for a stamp of no file.
    QByteArray contents(qsizetype maxBytes) const;

private:
    enum class Kind { Unknown, Missing, Present };

    Kind kind_ = Kind::Unknown;
    posix::UniqueFd file_;
    struct stat state_ {};
};

} // namespace os
