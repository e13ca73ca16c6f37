#include "os/windows_path.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace os {

namespace {

// The path below a drive's root, with "." and ".." applied as Windows does: ".." never leaves
// the drive, so a path cannot reach outside the drive's folder.
QString insideDrive(const QString& path) {
    QStringList kept;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            kept.isEmpty() ? void() : kept.removeLast();
        else if (part != QLatin1String("."))
            kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

// The entry of folder named like part in another letter case: the first in sorted order.
QString matchingEntry(const QString& folder, const QString& part) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        if (name.compare(part, Qt::CaseInsensitive) == 0)
            return name;
    }
    return part;
}

QString joined(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

std::optional<QString> localPath(const QString& windowsPath, const QString& baseFolder,
                                 const InstallSettings& settings) {
    static const QRegularExpression drivePrefix(QStringLiteral("^([A-Za-z]):"));
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QRegularExpressionMatch drive = drivePrefix.match(path);
    if (drive.hasMatch()) {
        const QString folder = settings.driveFolder(drive.captured(1).at(0));
        if (!QFileInfo(folder).isDir())
            return std::nullopt;
        path = folder + QLatin1Char('/') + insideDrive(path.mid(drive.capturedLength()));
    } else if (QDir::isRelativePath(path)) {
        path = baseFolder + QLatin1Char('/') + path;
    }
    return resolveCaseInsensitive(QDir::cleanPath(path));
}

QString resolveCaseInsensitive(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    QString resolved = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    bool exists = true;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString name = part;
        // Below a component that does not exist nothing can be matched; keep the rest as given.
        if (exists && !QFileInfo::exists(joined(resolved, part))) {
            name = matchingEntry(resolved.isEmpty() ? QStringLiteral(".") : resolved, part);
            exists = name != part;
        }
        resolved = joined(resolved, name);
    }
    return resolved;
}

} // namespace os
