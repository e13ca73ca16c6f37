#include "console/core/standard_error.h"

#include "os/thread_annotations.h"

#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace console {

namespace {

std::atomic<bool> journalPriorities{false};

QByteArray priorityPrefix(os::LogPriority priority) {
    return '<' + QByteArray::number(static_cast<int>(priority)) + '>';
}

} // namespace

void writeStandardErrorLine(const QString& text, os::LogPriority priority) {
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    QString line = text;
    line.replace(lineBreaks, QStringLiteral(" "));
    const QByteArray bytes =
        (journalPriorities ? priorityPrefix(priority) : QByteArray()) + line.toUtf8() + '\n';

    static os::Mutex lock;
    const os::MutexLocker guard(lock);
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

void setJournalPriorities(bool on) {
    journalPriorities = on;
}

bool standardErrorIsJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat info {};
    if (stream.isEmpty() || ::fstat(STDERR_FILENO, &info) != 0)
        return false;
    return stream == QByteArray::number(quint64(info.st_dev)) + ':' +
                         QByteArray::number(quint64(info.st_ino));
}

} // namespace console
