#include "dbadmin/engine_installation.h"

#include "dbadmin/file_copy.h"
#include "dbadmin/setup_files.h"
#include "dbadmin/setup_places.h"

#include <QDir>
#include <QFile>

namespace dbadmin {

bool shippedFilesPresent(const QString& programFolder) {
    for (const QString& name : {setup::kEngineArchive, setup::kSeedBackup, setup::kArchiver}) {
        if (!QFile::exists(programFolder + name))
            return false;
    }
    return true;
}

QString shippedFilesMissingText(const QString& webBase) {
    return QStringLiteral("检查文件不完整，请到官网下载服务器端完整rar文件包") + webBase +
           QStringLiteral("！");
}

std::optional<InstallationPlaces> installationPlaces(const QString& programFolder) {
    const auto archiver = place(setup::kArchiverOnC, programFolder);
    const auto archive = place(setup::kArchiveOnC, programFolder);
    const auto folder = place(setup::kExtractionFolder, programFolder);
    const auto setupProgram = place(setup::kEngineSetupProgram, programFolder);
    if (!archiver || !archive || !folder || !setupProgram)
        return std::nullopt;
    return InstallationPlaces{*archiver, *archive, *folder, *setupProgram};
}

bool copyInstallationFiles(const QString& programFolder, const InstallationPlaces& places) {
    return copyProgramOver(programFolder + setup::kArchiver, places.archiver) &&
           copyFileOver(programFolder + setup::kEngineArchive, places.archive, 0600);
}

QStringList extractionArguments(const QString& archive, const QString& folder) {
    return {QStringLiteral("x"),
            QStringLiteral("-o+"),
            QStringLiteral("-ibck"),
            QStringLiteral("-y"),
            archive,
            QDir::cleanPath(folder) + u'/'};
}

} // namespace dbadmin
