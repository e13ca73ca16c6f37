// The console's shared state: the fields StatusText, ConnectionCount, WebBase and
// LatestClientVersion under one lock, and the changes of console controls (the log ServerLog and
// the database label Label13) handed to the GUI thread in the order requested, without the
// requesting thread waiting. Lives in the GUI thread; every member may be called from any thread.
#pragma once

#include "os/clock.h"
#include "os/log_priority.h"
#include "os/thread_annotations.h"
#include "state/database_label.h"

#include <QObject>
#include <QString>

class ConsoleState : public QObject {
    Q_OBJECT
public:
    explicit ConsoleState(QObject* parent = nullptr);

    QString statusText() const;
    void setStatusText(const QString& text);

    QString connectionCount() const;
    void resetConnectionCount();
    // Reads the count as a decimal number, adds 1 and writes it back, all under the lock.
    // Throws os::Error when the count is not a decimal number.
    void incrementConnectionCount();

    QString webBase() const;
    void setWebBase(const QString& url);

    QString latestClientVersion() const;
    void setLatestClientVersion(const QString& version);

    // Adds a line to ServerLog: the time of the call, formatted by formatLogLine, and the text
    // with its control characters escaped and cut to os::kMaxLogTextLength (os::logText). The
    // priority goes with the line to standard error.
    void appendLog(const QString& text, os::LogPriority priority = os::LogPriority::Info);
    void clearLog();
    void setDatabaseLabel(DatabaseLabel label);

    // The time by the console's clock.
    QDateTime now() const;
    void setClock(os::Clock clock);

signals:
    // Connected to the GUI thread's controls: queued from other threads, so they keep their order.
    void logLineAppended(const QString& line, os::LogPriority priority);
    void logCleared();
    void databaseLabelChanged(const QString& text);

private:
    mutable os::Mutex lock_;
    QString statusText_ GUARDED_BY(lock_);
    QString connectionCount_ GUARDED_BY(lock_) = QStringLiteral("0");
    QString webBase_ GUARDED_BY(lock_);
    QString latestClientVersion_ GUARDED_BY(lock_);
    os::Clock clock_ GUARDED_BY(lock_);
};
