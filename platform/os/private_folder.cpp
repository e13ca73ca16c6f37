#include "os/private_folder.h"

#include "os/error.h"
#include "os/posix_file.h"
#include "os/unique_fd.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os::posix {

namespace {

[[noreturn]] void refuse(const QString& folder, const QString& reason) {
    throw Error(QStringLiteral("The folder %1 is not this user's own alone, and cannot be made "
                               "afresh: %2")
                    .arg(folder, reason));
}

// Why the entry at path is not this user's own owner-only folder; empty when it is, or when
// nothing is there (errno ENOENT then).
QString whyNotPrivate(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT ? QString() : errorText(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to user %1").arg(info.st_uid);
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("others may use it (mode %1)")
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

// Removes the link, file or folder at path, a folder with the entries directly in it (never
// following a link); errno tells why when it cannot.
bool removeEntry(const QByteArray& path) {
    UniqueFd folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return (errno == ENOTDIR || errno == ELOOP) && ::unlink(path.constData()) == 0;
    DIR* entries = ::fdopendir(folder.get());
    if (!entries)
        return false;
    const int fd = folder.release();
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(entries);
    return ::rmdir(path.constData()) == 0;
}

} // namespace

void makePrivateFolderAfresh(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (const QString why = whyNotPrivate(path); !why.isEmpty() && !removeEntry(path))
        refuse(folder, why + QStringLiteral("; ") + errorText(errno));
    makeOwnerOnlyFolders(folder);
    // Whatever took the place meanwhile is checked as well.
    if (const QString why = whyNotPrivate(path); !why.isEmpty())
        refuse(folder, why);
}

} // namespace os::posix
