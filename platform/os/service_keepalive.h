// What a service tells its service manager while it lives, from the main loop: the watchdog's
// keep-alives, and the extensions of the start timeout while a long first start runs. Main thread.
#pragma once

#include <QObject>
#include <QTimer>

namespace os {

// Keep-alives at half the service manager's watchdog time while the object lives; nothing where
// the manager keeps no watchdog. A main loop that stops turning sends none, and the manager then
// restarts the service.
class WatchdogKeepAlive : public QObject {
    Q_OBJECT
public:
    explicit WatchdogKeepAlive(QObject* parent = nullptr);

private:
    QTimer timer_;
};

// While the object lives the service manager's start timeout keeps being extended, so that a start
// that sets the installation up is not taken for a hung one.
class StartTimeoutExtension : public QObject {
    Q_OBJECT
public:
    explicit StartTimeoutExtension(QObject* parent = nullptr);

private:
    QTimer timer_;
};

} // namespace os
