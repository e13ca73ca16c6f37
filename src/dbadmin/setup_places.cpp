#include "dbadmin/setup_places.h"

#include "dbadmin/setup_files.h"
#include "os/error.h"
#include "os/install_settings.h"
#include "os/posix_file.h"
#include "os/windows_path.h"

namespace dbadmin {

std::optional<QString> place(const QString& windowsPath, const QString& programFolder) {
    return os::localPath(windowsPath, programFolder, os::InstallSettings());
}

void keepDataFolderToOwner(const QString& programFolder) {
    const auto dataFolder = place(setup::kDataFolder, programFolder);
    if (!dataFolder)
        return;
    try {
        os::posix::makeOwnerOnlyFolders(*dataFolder);
    } catch (const os::Error&) {
        return;
    }
    os::posix::keepToOwner(*dataFolder);
}

} // namespace dbadmin
