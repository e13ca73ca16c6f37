#include "os/signal_events.h"

#include "os/error.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace os {

namespace {

// The pipe's writing end for the handler; -1 while no object lives.
volatile sig_atomic_t signalPipe = -1;

void onSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    if (signalPipe >= 0)
        (void)!::write(signalPipe, &byte, 1);
    errno = savedErrno;
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

SignalEvents::SignalEvents(bool reload, QObject* parent)
    : QObject(parent)
    , reload_(reload) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Error(QStringLiteral("Cannot create a pipe"));
    readEnd_ = posix::UniqueFd(ends[0]);
    writeEnd_ = posix::UniqueFd(ends[1]);
    signalPipe = writeEnd_.get();
    notifier_ = new QSocketNotifier(readEnd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalEvents::readSignals);
    for (const int signal : {SIGTERM, SIGINT})
        handle(signal, &onSignal);
    if (reload_)
        handle(SIGHUP, &onSignal);
}

SignalEvents::~SignalEvents() {
    for (const int signal : {SIGTERM, SIGINT})
        handle(signal, SIG_DFL);
    if (reload_)
        handle(SIGHUP, SIG_DFL);
    signalPipe = -1;
}

void SignalEvents::readSignals() {
    unsigned char byte = 0;
    while (::read(readEnd_.get(), &byte, 1) == 1) {
        if (byte == SIGHUP)
            emit reloadRequested();
        else
            emit endRequested(byte);
    }
}

} // namespace os
