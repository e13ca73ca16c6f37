// Shared by the startup tests: the running processes of one program file, found by the full path
// of their executable in /proc, and ending them. Any thread.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <csignal>
#include <sys/types.h>

// The processes whose executable is the file at path.
inline QList<pid_t> processesOf(const QString& path) {
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A zombie has ended; it only waits to be reaped.
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
            continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == path)
            found.append(pid);
    }
    return found;
}

inline void endProcessesOf(const QString& path) {
    for (const pid_t pid : processesOf(path))
        ::kill(pid, SIGKILL);
}
