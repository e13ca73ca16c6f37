#include "os/program_info.h"

#include "os/program_version.h"

#include <QFile>
#include <QFileInfo>

namespace os {

QString programFilePath() {
    QString path = QFile::symLinkTarget(programImage());
    // After an update has replaced the executable, the kernel reports the old file as deleted;
    // the program's path is still the same.
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

QString programImage() {
    return QStringLiteral("/proc/self/exe");
}

QString programFolder() {
    QString folder = QFileInfo(programFilePath()).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString programFileName() {
    return QFileInfo(programFilePath()).fileName();
}

QString programVersion() {
    return QString::fromLatin1(kProgramVersion);
}

QString programTitle() {
    return titleOf(programFileName());
}

QString titleOf(const QString& fileName) {
    return fileName.section(QLatin1Char('.'), 0, 0);
}

} // namespace os
