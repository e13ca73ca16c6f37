#include "os/atomic_file.h"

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

AtomicFileWriter::AtomicFileWriter(const QString& path, FileAccess access, mode_t newFileMode)
    : target_(QFileInfo(path).absoluteFilePath())
    , temp_(target_, access == FileAccess::OwnerOnly ? 0600 : newFileMode) {
    if (access == FileAccess::OwnerOnly)
        temp_.setMode(0600);
    else if (const auto mode = existingMode(target_))
        temp_.setMode(*mode);
}

void AtomicFileWriter::write(const QByteArray& piece) {
    temp_.write(piece);
}

void AtomicFileWriter::commit() {
    temp_.sync();
    posix::renameOver(temp_.path(), target_);
    temp_.release();
    posix::syncFolder(QFileInfo(target_).absolutePath());
}

void writeFileAtomically(const QString& path, const QByteArray& data, FileAccess access) {
    AtomicFileWriter writer(path, access);
    writer.write(data);
    writer.commit();
}

} // namespace os
