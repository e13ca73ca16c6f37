/*
 * Reads the whole source into memory before it creates the temporary file, then writes, syncs and
 * renames that over the target; an os::Error on the way becomes false.
 */
#include "console/core/program_copy.h"

#include "os/error.h"
#include "os/posix_file.h"

#include <QFile>
#include <QFileInfo>

bool copyProgramOver(const QString& source, const QString& target) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = input.readAll();
    // readAll() returns whatever it got before an error, so without this test a truncated program
    // could replace the target.
    if (input.error() != QFileDevice::NoError)
        return false;
    try {
        os::posix::TempFile temp(target, 0700);
        temp.write(bytes);
        temp.setMode(0755);
        temp.sync();
        os::posix::renameOver(temp.path(), target);
        temp.release();
        os::posix::syncFolder(QFileInfo(target).absolutePath());
        return true;
    } catch (const os::Error&) {
        return false;
    }
}
