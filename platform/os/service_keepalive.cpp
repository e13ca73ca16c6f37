#include "os/service_keepalive.h"

#include "os/service_notify.h"

#include <chrono>

namespace os {

namespace {

using namespace std::chrono_literals;

// Each extension grants this much from its moment on, and the next one comes well before it ends.
constexpr std::chrono::microseconds kStartExtension = 120s;
constexpr std::chrono::milliseconds kExtensionInterval = 30s;

} // namespace

WatchdogKeepAlive::WatchdogKeepAlive(QObject* parent)
    : QObject(parent) {
    const auto time = watchdogTime();
    if (!time)
        return;
    connect(&timer_, &QTimer::timeout, this, [] { notifyWatchdog(); });
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(*time / 2));
    notifyWatchdog();
}

StartTimeoutExtension::StartTimeoutExtension(QObject* parent)
    : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, [] { extendStartTimeout(kStartExtension); });
    timer_.start(kExtensionInterval);
    extendStartTimeout(kStartExtension);
}

} // namespace os
