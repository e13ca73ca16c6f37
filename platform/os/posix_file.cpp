#include "os/posix_file.h"

#include "os/error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace os::posix {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int error) {
    throw Error(QStringLiteral("%1 %2: %3").arg(what, path, errorText(error)));
}

QString uniqueName(const QFileInfo& target) {
    const quint64 random = QRandomGenerator::global()->generate64();
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() +
           QStringLiteral(".tmp-") + QString::number(random, 16);
}

} // namespace

QString errorText(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

TempFile::TempFile(const QString& target, mode_t mode) {
    const QFileInfo info(target);
    // A clash with another writer's name is possible only in theory; try a few fresh names.
    for (int attempt = 0; attempt < 16; ++attempt) {
        path_ = uniqueName(info);
        fd_.reset(::open(QFile::encodeName(path_).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        const int error = errno;
        if (fd_.valid())
            return;
        if (error != EEXIST)
            fail(QStringLiteral("Cannot create a temporary file in"), info.absolutePath(), error);
    }
    fail(QStringLiteral("Cannot create a temporary file in"), info.absolutePath(), EEXIST);
}

TempFile::~TempFile() {
    fd_.reset();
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

void TempFile::syncAndClose() {
    if (::fsync(fd_.get()) != 0)
        fail(QStringLiteral("Cannot flush"), path_, errno);
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd_.release()) != 0)
        fail(QStringLiteral("Cannot close"), path_, errno);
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

void syncFolder(const QString& folder) {
    const UniqueFd fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        fail(QStringLiteral("Cannot open the folder"), folder, errno);
    if (::fsync(fd.get()) != 0)
        fail(QStringLiteral("Cannot flush the folder"), folder, errno);
}

} // namespace os::posix
