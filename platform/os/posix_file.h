// Checked POSIX file steps: for the writers that must survive a crash, a temporary file that
// never follows a link and removes itself unless kept, and flushing a folder; for the files that
// hold a company's data, files and folders that only their owner may use, whatever the umask.
// Any thread; one object per thread.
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
    // A new file beside target with a hidden name that nobody can foresee
    // (".<name>.tmp-<16 hex digits>"), created with mode (less the umask). It is created
    // exclusively: a name that exists already, a link among them, is never opened, so nothing is
    // written through a planted link. The file stays locked while the object lives. First the
    // temporary files of the same target that no live writer holds are removed: what writers that
    // were killed left behind, and nothing else.
    TempFile(const QString& target, mode_t mode);
    // Removes the file unless it was released.
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_.get(); }
    void write(const QByteArray& data);
    void setMode(mode_t mode);
    // Flushes the content to the disk. The file stays open and locked until the object goes, so
    // that no other writer takes it for a leftover before it is in place.
    void sync();
    // The file has been renamed or linked into place: its temporary name is not removed.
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

// Creates an empty file that only its owner may use (0600), never through a link. Throws
// os::Error when the name exists already or the file cannot be made.
void createOwnerOnlyFile(const QString& path);
// Creates the folder and its missing parents, each one only for its owner (0700); folders that
// exist stay as they are. Throws os::Error when the folder cannot be made.
void makeOwnerOnlyFolders(const QString& folder);
// Takes the group's and others' permission bits from the file or folder at path: 0644 becomes
// 0600, 0755 becomes 0700. A link, and a path that names nothing, are left alone. False when the
// bits could not be changed.
bool keepToOwner(const QString& path);

} // namespace os::posix
