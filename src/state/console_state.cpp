#include "state/console_state.h"

#include "os/error.h"
#include "os/log_text.h"
#include "state/server_log.h"

ConsoleState::ConsoleState(QObject* parent)
    : QObject(parent)
    , clock_(os::systemClock()) {}

QString ConsoleState::statusText() const {
    const os::MutexLocker locker(lock_);
    return statusText_;
}

void ConsoleState::setStatusText(const QString& text) {
    const os::MutexLocker locker(lock_);
    statusText_ = text;
}

QString ConsoleState::connectionCount() const {
    const os::MutexLocker locker(lock_);
    return connectionCount_;
}

void ConsoleState::resetConnectionCount() {
    const os::MutexLocker locker(lock_);
    connectionCount_ = QStringLiteral("0");
}

void ConsoleState::incrementConnectionCount() {
    const os::MutexLocker locker(lock_);
    bool ok = false;
    const qulonglong count = connectionCount_.toULongLong(&ok);
    if (!ok)
        throw os::Error(QStringLiteral("'%1' is not a valid integer value").arg(connectionCount_));
    connectionCount_ = QString::number(count + 1);
}

QString ConsoleState::webBase() const {
    const os::MutexLocker locker(lock_);
    return webBase_;
}

void ConsoleState::setWebBase(const QString& url) {
    const os::MutexLocker locker(lock_);
    webBase_ = url;
}

QString ConsoleState::latestClientVersion() const {
    const os::MutexLocker locker(lock_);
    return latestClientVersion_;
}

void ConsoleState::setLatestClientVersion(const QString& version) {
    const os::MutexLocker locker(lock_);
    latestClientVersion_ = version;
}

void ConsoleState::appendLog(const QString& text, os::LogPriority priority) {
    // The text may come from a client (a login line): one event stays one line, of a bounded
    // length.
    emit logLineAppended(formatLogLine(now(), os::logText(text)), priority);
}

void ConsoleState::clearLog() {
    emit logCleared();
}

void ConsoleState::setDatabaseLabel(DatabaseLabel label) {
    emit databaseLabelChanged(databaseLabelText(label));
}

QDateTime ConsoleState::now() const {
    const os::MutexLocker locker(lock_);
    return clock_();
}

void ConsoleState::setClock(os::Clock clock) {
    const os::MutexLocker locker(lock_);
    clock_ = std::move(clock);
}
