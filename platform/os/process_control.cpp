#include "os/process_control.h"

#include "os/service_notify.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace os {

namespace {

QString procPath(pid_t pid, const char* item) {
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(item));
}

// The one-letter state from /proc/PID/stat, or nothing when the process is gone. The short name
// in that line is in parentheses and may itself hold ")", so the state follows the last one.
std::optional<char> processState(pid_t pid) {
    QFile stat(procPath(pid, "stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return std::nullopt;
    return line.at(close + 2);
}

// The executable's full path. After the file has been replaced or deleted the kernel marks the
// link target; the path the process was started from is still the one before the mark.
QString executablePath(pid_t pid) {
    char target[4096];
    const ssize_t length =
        ::readlink(QFile::encodeName(procPath(pid, "exe")).constData(), target, sizeof target);
    if (length <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(target, length));
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

QString shortName(pid_t pid) {
    QFile comm(procPath(pid, "comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    QByteArray name = comm.readAll();
    if (name.endsWith('\n'))
        name.chop(1);
    return QFile::decodeName(name);
}

bool isRunningState(char state) {
    return state != 'Z' && state != 'X' && state != 'x';
}

} // namespace

QList<ProcessEntry> runningProcesses() {
    QList<ProcessEntry> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs, QDir::Unsorted);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber || pid <= 0)
            continue;
        const std::optional<char> state = processState(pid);
        if (!state || !isRunningState(*state))
            continue;
        const QString path = executablePath(pid);
        const QString image = path.isEmpty() ? shortName(pid) : QFileInfo(path).fileName();
        if (!image.isEmpty())
            processes.append({pid, image, path});
    }
    return processes;
}

bool endProcess(pid_t pid) {
    return ::kill(pid, SIGKILL) == 0;
}

bool askProcessToEnd(pid_t pid) {
    return ::kill(pid, SIGTERM) == 0;
}

namespace {

// The new process's id; nullopt when it could not be started.
std::optional<pid_t> launchDetached(const QString& programPath, const QStringList& arguments) {
    // A bare name would be looked up along PATH; only a full path names the intended file.
    if (!QFileInfo(programPath).isAbsolute())
        return std::nullopt;
    qint64 pid = 0;
    if (!QProcess::startDetached(programPath, arguments, QString(), &pid))
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

} // namespace

bool startDetached(const QString& programPath, const QStringList& arguments) {
    return launchDetached(programPath, arguments).has_value();
}

QStringList frontEndSwitches() {
    static const QRegularExpression frontEnd(QStringLiteral("^(--|-|/)(service|headless)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return QCoreApplication::arguments().mid(1).filter(frontEnd);
}

bool startReplacementWith(const ReplacementLauncher& launch, const QStringList& arguments) {
    const std::optional<pid_t> pid = launch(arguments + frontEndSwitches());
    if (pid)
        handServiceOver(*pid);
    return pid.has_value();
}

bool startReplacement(const QString& programPath, const QStringList& arguments) {
    return startReplacementWith(
        [&programPath](const QStringList& all) { return launchDetached(programPath, all); },
        arguments);
}

} // namespace os
