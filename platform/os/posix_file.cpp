#include "os/posix_file.h"

#include "os/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace os::posix {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int error) {
    throw Error(QStringLiteral("%1 %2: %3").arg(what, path, errorText(error)));
}

constexpr qsizetype kRandomDigits = 16;

// The name of every temporary file of target up to its random part.
QString temporaryPrefix(const QFileInfo& target) {
    return QStringLiteral(".") + target.fileName() + QStringLiteral(".tmp-");
}

QString uniqueName(const QFileInfo& target) {
    const quint64 random = QRandomGenerator::global()->generate64();
    return target.absolutePath() + u'/' + temporaryPrefix(target) +
           QStringLiteral("%1").arg(random, kRandomDigits, 16, QLatin1Char('0'));
}

// Whether name is one of target's temporary names (older writers left out leading zeros).
bool isTemporaryName(const QString& name, const QString& prefix) {
    const QStringView digits = QStringView(name).mid(prefix.size());
    return name.startsWith(prefix) && !digits.isEmpty() && digits.size() <= kRandomDigits &&
           std::all_of(digits.begin(), digits.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// Whether fd is the file that path names now (a link at path is another file).
bool isNamedBy(int fd, const QString& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes the file at path if it is what a killed writer left: a regular file of this user with
// no other name, whose lock no live writer holds. Its lock is held while it is removed, so that a
// writer that has just created it finds it gone and picks another name.
void removeIfLeftover(const QString& path) {
    const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink != 1 || info.st_uid != ::geteuid() ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    if (isNamedBy(fd.get(), path))
        ::unlink(QFile::encodeName(path).constData());
}

void removeLeftovers(const QFileInfo& target) {
    const QString prefix = temporaryPrefix(target);
    const QDir folder(target.absolutePath());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isTemporaryName(name, prefix))
            removeIfLeftover(folder.filePath(name));
    }
}

} // namespace

QString errorText(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

TempFile::TempFile(const QString& target, mode_t mode) {
    const QFileInfo info(target);
    removeLeftovers(info);
    // A clash with another name is possible only in theory, and a writer that removes leftovers
    // may take a file in the moment between its creation and its lock: try a few fresh names.
    for (int attempt = 0; attempt < 16; ++attempt) {
        path_ = uniqueName(info);
        fd_.reset(::open(QFile::encodeName(path_).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        const int error = errno;
        if (fd_.valid() && ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0 &&
            isNamedBy(fd_.get(), path_))
            return;
        if (!fd_.valid() && error != EEXIST)
            fail(QStringLiteral("Cannot create a temporary file in"), info.absolutePath(), error);
        fd_.reset();
    }
    fail(QStringLiteral("Cannot create a temporary file in"), info.absolutePath(), EEXIST);
}

TempFile::~TempFile() {
    // Removed while still locked, so that nobody takes the name for a leftover meanwhile.
    if (!released_)
        ::unlink(QFile::encodeName(path_).constData());
}

void TempFile::write(const QByteArray& data) {
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_.get(), next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail(QStringLiteral("Cannot write"), path_, errno);
        next += written;
        left -= written;
    }
}

void TempFile::setMode(mode_t mode) {
    if (::fchmod(fd_.get(), mode) != 0)
        fail(QStringLiteral("Cannot set the permissions of"), path_, errno);
}

void TempFile::sync() {
    if (::fsync(fd_.get()) != 0)
        fail(QStringLiteral("Cannot flush"), path_, errno);
}

void renameOver(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("Cannot replace"), to, errno);
}

bool linkNew(const QString& from, const QString& to) {
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EEXIST)
        fail(QStringLiteral("Cannot create"), to, errno);
    return false;
}

void createOwnerOnlyFile(const QString& path) {
    const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        fail(QStringLiteral("Cannot create"), path, errno);
    // The umask may have taken bits the owner needs.
    if (::fchmod(fd.get(), 0600) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(path).constData());
        fail(QStringLiteral("Cannot set the permissions of"), path, error);
    }
}

void makeOwnerOnlyFolders(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing;
    for (QString step = absolute; !QFileInfo::exists(step) && step != u"/";
         step = QFileInfo(step).path())
        missing.prepend(step);
    for (const QString& step : missing) {
        const QByteArray name = QFile::encodeName(step);
        // A folder that another thread or process made meanwhile is left as it is.
        if (::mkdir(name.constData(), 0700) == 0)
            ::chmod(name.constData(), 0700);
        else if (errno != EEXIST)
            fail(QStringLiteral("Cannot create the folder"), step, errno);
    }
    if (!QFileInfo(absolute).isDir())
        fail(QStringLiteral("Cannot create the folder"), absolute, ENOTDIR);
}

bool keepToOwner(const QString& path) {
    const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid())
        return errno == ELOOP || errno == ENOENT;
    if (::fstat(fd.get(), &info) != 0)
        return false;
    return (info.st_mode & 077) == 0 || ::fchmod(fd.get(), info.st_mode & 0700) == 0;
}

void syncFolder(const QString& folder) {
    const UniqueFd fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        fail(QStringLiteral("Cannot open the folder"), folder, errno);
    if (::fsync(fd.get()) != 0)
        fail(QStringLiteral("Cannot flush the folder"), folder, errno);
}

} // namespace os::posix
