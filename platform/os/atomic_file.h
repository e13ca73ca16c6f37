// Replacing a file's whole content so that a crash leaves either the old or the new file. Any
// thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace os {

// Who may use the file written: as usual (a new file gets 0666 less the umask, an existing one
// keeps its permission bits), or its owner alone (0600 whatever the umask, also when the file
// replaced was open to others).
enum class FileAccess { Usual, OwnerOnly };

// Writes data to a temporary file in the same folder, flushes it to disk, renames it over path
// and flushes the folder. Throws os::Error with the reason on failure; the old file is then
// unchanged.
void writeFileAtomically(const QString& path, const QByteArray& data,
                         FileAccess access = FileAccess::Usual);

} // namespace os
