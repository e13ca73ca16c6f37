// The described Windows places of the setup and the repair on this machine, and the data folder
// that only the server's user may enter. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace dbadmin {

// windowsPath (one of setup_files.h) under the installation's system root; nullopt when its
// drive is missing.
std::optional<QString> place(const QString& windowsPath, const QString& programFolder);

// Makes the data folder of the database files for the server's user alone, and narrows it when
// an older installation left it open to others. A missing drive or a folder that cannot be made
// is no reason to stop: the database's creation reports a folder it cannot use.
void keepDataFolderToOwner(const QString& programFolder);

} // namespace dbadmin
