// Replacing a file's whole content so that a crash leaves either the old or the new file. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace os {

// Writes data to a temporary file in the same folder, flushes it to disk, renames it over path
// and flushes the folder. An existing file keeps its permission bits. Throws os::Error with the
// reason on failure; the old file is then unchanged.
void writeFileAtomically(const QString& path, const QByteArray& data);

} // namespace os
