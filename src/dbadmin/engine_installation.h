// The engine's installation from the archive that ships beside the executable: the check of what
// ships, its places on C:, the copies, and the archiver's command line. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace dbadmin {

// Whether the engine archive, the seed backup and the archiver ship beside the executable.
bool shippedFilesPresent(const QString& programFolder);
// What the console says when they do not; webBase is the vendor's address.
QString shippedFilesMissingText(const QString& webBase);

struct InstallationPlaces {
    QString archiver;     // the archiver copied to C:
    QString archive;      // the engine archive copied to C:
    QString folder;       // where the archive is extracted
    QString setupProgram; // the engine's setup program, once extracted
};

// The installation's places on C:; nullopt when the drive C: is missing.
std::optional<InstallationPlaces> installationPlaces(const QString& programFolder);
// Copies the archiver and the engine archive to their places; false when a copy failed.
bool copyInstallationFiles(const QString& programFolder, const InstallationPlaces& places);
// The archiver's command line that extracts the archive into folder, quietly and overwriting.
QStringList extractionArguments(const QString& archive, const QString& folder);

} // namespace dbadmin
