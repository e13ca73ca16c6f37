// Lines that several threads record (a console's output, the failures of worker threads), for the
// test's thread to read. Any thread.
#pragma once

#include "os/thread_annotations.h"

#include <QStringList>

class RecordedLines {
public:
    void add(const QString& line) EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        lines_ << line;
    }
    QStringList lines() const EXCLUDES(mutex_) {
        const os::MutexLocker lock(mutex_);
        return lines_;
    }
    bool isEmpty() const { return lines().isEmpty(); }
    // Every line, one a line, for a test's failure message.
    QByteArray text() const { return lines().join(QLatin1Char('\n')).toLocal8Bit(); }

private:
    mutable os::Mutex mutex_;
    QStringList lines_ GUARDED_BY(mutex_);
};
