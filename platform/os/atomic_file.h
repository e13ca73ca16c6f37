// Replacing a file's whole content so that a crash leaves either the old or the new file. Any
// thread.
#pragma once

#include "os/posix_file.h"

#include <QByteArray>
#include <QString>

namespace os {

// Who may use the file written: as usual (a new file gets 0666 less the umask, an existing one
// keeps its permission bits), or its owner alone (0600 whatever the umask, also when the file
// replaced was open to others).
enum class FileAccess { Usual, OwnerOnly };

// A file's new content written piece by piece into a temporary file in the same folder, which
// takes the file's place only on commit: until then, and when the writer goes without a commit,
// the old file (or none) stays as it was and the temporary file goes.
class AtomicFileWriter {
public:
    // newFileMode: the permission bits of a new file under FileAccess::Usual, less the umask.
    // Throws os::Error when the temporary file cannot be made.
    explicit AtomicFileWriter(const QString& path, FileAccess access = FileAccess::Usual,
                              mode_t newFileMode = 0666);

    // Throws os::Error with the reason when the piece cannot be written.
    void write(const QByteArray& piece);
    // The temporary file's descriptor, open for writing.
    int fd() const { return temp_.fd(); }
    // Flushes the content to disk, renames it over the file and flushes the folder. Throws
    // os::Error on failure; the old file is then unchanged.
    void commit();

private:
    QString target_;
    posix::TempFile temp_;
};

// Writes data to a temporary file in the same folder, flushes it to disk, renames it over path
// and flushes the folder. Throws os::Error with the reason on failure; the old file is then
// unchanged.
void writeFileAtomically(const QString& path, const QByteArray& data,
                         FileAccess access = FileAccess::Usual);

} // namespace os
