// Turns the system's Windows-style paths ("d:\data\Orsel_Person.MDF") into Linux paths. Any thread.
#pragma once

#include "os/install_settings.h"

#include <QString>
#include <optional>

namespace os {

// The Linux path of a Windows path. A drive letter maps to the drive's folder (install settings),
// a relative path is taken inside baseFolder, "\" becomes "/", and every component that exists
// under another letter case resolves to that existing entry. nullopt when the drive's folder does
// not exist (a missing drive).
std::optional<QString> localPath(const QString& windowsPath, const QString& baseFolder,
                                 const InstallSettings& settings);

// The path with each component matched to an existing entry that differs only in letter case;
// components that do not exist are kept as given.
QString resolveCaseInsensitive(const QString& path);

} // namespace os
