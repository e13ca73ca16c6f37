/*
 * Sets the umask and reads permission bits, so that tests can check who may open the files a
 * program made.
 */
#include "file_modes.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace test_support {

ScopedUmask::ScopedUmask(mode_t mask)
    : previous_(::umask(mask)) {}

// Scopes that nest must end in reverse order, as each restores the mask it found.
ScopedUmask::~ScopedUmask() {
    ::umask(previous_);
}

int permissionsOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type and keeps the setuid, setgid and sticky bits: 0100644 gives 0644.
    return int(info.st_mode & 07777);
}

QString octal(int permissions) {
    return permissions < 0 ? QStringLiteral("missing")
                           : QStringLiteral("%1").arg(permissions, 4, 8, QLatin1Char('0'));
}

QStringList folderTree(const QString& folder) {
    QStringList paths = {folder};
    // Hidden and System add dot files, sockets and broken links, which the default filter passes
    // over.
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        paths.append(entries.next());
    return paths;
}

QStringList notOwnerOnly(const QStringList& paths) {
    QStringList open;
    for (const QString& path : paths) {
        const int expected = QFileInfo(path).isDir() ? 0700 : 0600;
        // A path that is gone gives -1, equals neither mode and is listed as "missing".
        if (permissionsOf(path) != expected)
            open.append(path + QStringLiteral(": ") + octal(permissionsOf(path)));
    }
    return open;
}

} // namespace test_support
