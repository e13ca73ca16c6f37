// Copying a file over another one, as the update hand-over replaces the regular server with the
// update copy and the setup steps copy the archiver, the archive and the database files. Any
// thread.
#pragma once

#include <QString>
#include <sys/types.h>

// Replaces target by a copy of source with the given mode. The copy is written beside target
// under a temporary name and renamed over it, so that target is always whole (the old file or the
// new one), also while an old program in it still runs. False when it could not be done.
bool copyFileOver(const QString& source, const QString& target, mode_t mode);

// A program: the copy with the run bit.
inline bool copyProgramOver(const QString& source, const QString& target) {
    return copyFileOver(source, target, 0755);
}
