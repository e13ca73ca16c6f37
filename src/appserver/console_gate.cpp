#include "appserver/console_gate.h"

#include "os/error.h"

#include <QDeadlineTimer>

namespace appserver {

void ConsoleGate::open(ServerConsole& console) {
    QMutexLocker locker(&lock_);
    if (console_)
        return;
    console_ = &console;
    opened_.wakeAll();
}

ServerConsole& ConsoleGate::wait(std::chrono::milliseconds limit) {
    QMutexLocker locker(&lock_);
    const QDeadlineTimer deadline(limit);
    while (!console_) {
        if (!opened_.wait(&lock_, deadline))
            break;
    }
    if (!console_)
        throw os::Error(QStringLiteral("The server's console did not start within %1 seconds")
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    return *console_;
}

} // namespace appserver
