// The signals that end a program or ask it to read its settings again (SIGTERM, SIGINT, SIGHUP),
// turned into Qt signals of the main loop: the handler only writes a byte into a pipe, which the
// loop reads. One object a program, made in the main thread; while it lives it owns the signals'
// handling, and the default handling comes back when it goes.
#pragma once

#include "os/unique_fd.h"

#include <QObject>

class QSocketNotifier;

namespace os {

class SignalEvents : public QObject {
    Q_OBJECT
public:
    // SIGTERM and SIGINT always; SIGHUP only when reload is true (otherwise a hang-up ends the
    // program as it always does). Throws os::Error when the pipe cannot be made.
    explicit SignalEvents(bool reload, QObject* parent = nullptr);
    ~SignalEvents() override;
    SignalEvents(const SignalEvents&) = delete;
    SignalEvents& operator=(const SignalEvents&) = delete;

signals:
    // SIGTERM or SIGINT arrived; the signal's number.
    void endRequested(int signal);
    // SIGHUP arrived.
    void reloadRequested();

private:
    void readSignals();

    posix::UniqueFd readEnd_;
    posix::UniqueFd writeEnd_;
    QSocketNotifier* notifier_;
    const bool reload_;
};

} // namespace os
