// Copying a program file over another one, as the update hand-over replaces the regular server
// with the update copy. Any thread.
#pragma once

#include <QString>

// Replaces target by a copy of source with the run bit. The copy is written beside target under a
// temporary name and renamed over it, so that target is always a whole program (the old one or
// the new one), also while the old one still runs. False when it could not be done.
bool copyProgramOver(const QString& source, const QString& target);
