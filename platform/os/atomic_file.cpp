#include "os/atomic_file.h"

#include "os/posix_file.h"

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <sys/stat.h>

namespace os {

namespace {

// The permission bits the new file gets: those of the file it replaces, if any.
std::optional<mode_t> existingMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_mode & 07777;
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& data, FileAccess access) {
    const QString target = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();

    // A new file gets the usual 0666 less the umask, as a plain create would give it.
    posix::TempFile temp(target, access == FileAccess::OwnerOnly ? 0600 : 0666);
    if (access == FileAccess::OwnerOnly)
        temp.setMode(0600);
    else if (const auto mode = existingMode(target))
        temp.setMode(*mode);
    temp.write(data);
    temp.sync();
    posix::renameOver(temp.path(), target);
    temp.release();
    posix::syncFolder(folder);
}

} // namespace os
