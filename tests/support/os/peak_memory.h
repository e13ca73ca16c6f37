// The peak memory of a process, for tests that print what a flood made a program use. Any
// thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace test_support {

// The process's peak resident memory (VmHWM in /proc/PID/status, e.g. "26820 kB"); "unknown"
// when it cannot be read. pid 0: this process.
inline QByteArray peakMemory(qint64 pid = 0) {
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed();
    return "unknown";
}

} // namespace test_support
