/*
 * Flattens the text to one line, encodes it as UTF-8 and writes it under a lock shared by all
 * callers.
 */
#include "console/core/standard_error.h"

#include "os/thread_annotations.h"

#include <QRegularExpression>
#include <cerrno>
#include <unistd.h>

namespace console {

void writeStandardErrorLine(const QString& text) {
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    QString line = text;
    line.replace(lineBreaks, QStringLiteral(" "));
    const QByteArray bytes = line.toUtf8() + '\n';

    static os::Mutex lock;
    const os::MutexLocker guard(lock);
    // write() may take only part of the bytes, so the loop resumes at the first unwritten one. The
    // lock spans all rounds; otherwise another thread's line could land in between.
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to write: the log is still in the console
        written += n;
    }
}

} // namespace console
