// The running program's own file: its folder, its file name and its title; and the system's
// version. Any thread.
#pragma once

#include <QString>

namespace os {

// Full path of the running executable (from /proc/self/exe).
QString programFilePath();
// A path that opens the running executable's own file (/proc/self/exe), also after another
// file has taken its name.
QString programImage();
// The folder that holds the running executable, ending in "/".
QString programFolder();
// The executable's file name without its folder ("vevuvevod").
QString programFileName();
// The system's version from the build ("3.2.5"), the same for every program.
QString programVersion();
// The program's title: the executable's file name up to its first "." ("vevuvevod").
QString programTitle();
// The title rule applied to any file name.
QString titleOf(const QString& fileName);

} // namespace os
