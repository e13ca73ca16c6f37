// Hands the console state to the data module's creation handlers once the console window exists:
// a client that arrives while the window is still being built waits on its own thread, as it
// would wait for the main thread, and none of its console changes is lost. Any thread.
#pragma once

#include <QMutex>
#include <QWaitCondition>

class ConsoleState;

namespace appserver {

class ConsoleGate {
public:
    // Main thread, once: the state that every instance reports to from now on.
    void open(ConsoleState& state) {
        QMutexLocker locker(&lock_);
        state_ = &state;
        opened_.wakeAll();
    }
    // Waits until the gate is open.
    ConsoleState& wait() {
        QMutexLocker locker(&lock_);
        while (!state_)
            opened_.wait(&lock_);
        return *state_;
    }

private:
    QMutex lock_;
    QWaitCondition opened_;
    ConsoleState* state_ = nullptr;
};

} // namespace appserver
