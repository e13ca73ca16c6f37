#include "dbadmin/file_copy.h"

#include "os/error.h"
#include "os/posix_file.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Database files may be large: they are copied a piece at a time.
constexpr qint64 kPieceSize = 1 << 20;

} // namespace

bool copyFileOver(const QString& source, const QString& target, mode_t mode) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    try {
        os::posix::TempFile temp(target, 0700);
        while (!input.atEnd()) {
            const QByteArray piece = input.read(kPieceSize);
            if (input.error() != QFileDevice::NoError)
                return false;
            temp.write(piece);
        }
        temp.setMode(mode);
        temp.sync();
        os::posix::renameOver(temp.path(), target);
        temp.release();
        os::posix::syncFolder(QFileInfo(target).absolutePath());
        return true;
    } catch (const os::Error&) {
        return false;
    }
}
