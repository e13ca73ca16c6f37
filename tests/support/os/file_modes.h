// File modes in tests: the process's umask for a while, and the permission bits of a path. On the
// test thread, while no other thread of the test creates files.
#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace test_support {

// Sets the process's umask for its lifetime; the earlier one returns at its end.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The permission bits of the file or folder at path (a link's own); -1 when it names nothing.
int permissionsOf(const QString& path);

// "0644": permission bits as ls and chmod write them, for readable failures.
QString octal(int permissions);

// The folder and everything in it, at any depth.
QStringList folderTree(const QString& folder);
// "<path>: <mode>" for each path that is not its owner's alone (0700 for a folder, 0600 for
// anything else).
QStringList notOwnerOnly(const QStringList& paths);

} // namespace test_support
