// A folder that only this process's user may use, for a socket that others must not replace
// (the console's control socket). Any thread.
#pragma once

#include <QString>

namespace os::posix {

// Makes folder this user's own and owner-only (0700), with missing parents as
// makeOwnerOnlyFolders makes them. What stands in its place otherwise (another user's folder, a
// folder open to others, a link, a file) is removed where this process may, with the entries
// directly in the folder, and the folder is made afresh. Throws os::Error naming the folder and
// the reason when that cannot be done: then nothing may be put there.
void makePrivateFolderAfresh(const QString& folder);

} // namespace os::posix
