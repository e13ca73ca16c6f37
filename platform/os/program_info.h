// The running program's own file: its folder, its file name and its title. Any thread.
#pragma once

#include <QString>

namespace os {

// Full path of the running executable (from /proc/self/exe).
QString programFilePath();
// The folder that holds the running executable, ending in "/".
QString programFolder();
// The executable's file name without its folder ("vevuvevod").
QString programFileName();
// The program's title: the executable's file name up to its first "." ("vevuvevod").
QString programTitle();
// The title rule applied to any file name.
QString titleOf(const QString& fileName);

} // namespace os
