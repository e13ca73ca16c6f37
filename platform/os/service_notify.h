// The notification socket of a service manager that supervises this process (systemd passes its
// path in NOTIFY_SOCKET): the process tells it of changes in datagrams of "KEY=VALUE" lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <sys/types.h>

namespace os {

// Sends state to the service manager without waiting. False when no service manager listens or
// the datagram could not be sent (its queue full among others); nothing else changes then.
bool notifyServiceManager(const QByteArray& state);

// Names pid the service's main process, so that the service lives on when this process ends.
bool handServiceOver(pid_t pid);

// The service is ready: clients can connect. status is the line that "systemctl status" shows.
bool notifyReady(const QString& status);
// The line that "systemctl status" shows, for a step that takes a while.
bool notifyStatus(const QString& status);
// The start may take this long again from now: the manager's start timeout is extended.
bool extendStartTimeout(std::chrono::microseconds time);
// The service reads its settings again; notifyReady tells when it is done.
bool notifyReloading();
// The service ends.
bool notifyStopping();
// The main loop still turns: one keep-alive of the service manager's watchdog.
bool notifyWatchdog();

// The service manager's watchdog time (WATCHDOG_USEC), within which a keep-alive must arrive;
// nullopt when it keeps no watchdog. WATCHDOG_PID is not asked: a restarted server inherits the
// value of its predecessor, whose keep-alives it takes over once it is the main process.
std::optional<std::chrono::microseconds> watchdogTime();

} // namespace os
