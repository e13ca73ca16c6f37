// Checked POSIX file steps for the writers that must survive a crash: a temporary file that
// removes itself unless kept, and flushing a folder. Any thread; one object per thread.
#pragma once

#include "os/unique_fd.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace os::posix {

// The system's text for an errno value.
QString errorText(int error);

class TempFile {
public:
    // A new file with a unique hidden name beside target (".<name>.tmp-..."), created with mode
    // (less the umask).
    TempFile(const QString& target, mode_t mode);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const QByteArray& data);
    void setMode(mode_t mode);
    // Flushes the content to the disk and closes the file.
    void syncAndClose();
    // The file has been renamed away: nothing is left to remove.
    void release() { released_ = true; }

    const QString& path() const { return path_; }

private:
    QString path_;
    UniqueFd fd_;
    bool released_ = false;
};

// Moves from over to, replacing what is there.
void renameOver(const QString& from, const QString& to);
// Gives the file from the second name to; false when to exists already (it is left as it is).
bool linkNew(const QString& from, const QString& to);

// Flushes the folder's entries (a rename or link in it) to the disk.
void syncFolder(const QString& folder);

} // namespace os::posix
