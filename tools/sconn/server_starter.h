// Reaching a class's factory: connect to its Unix socket, or start the class's registered local
// server with -embedding when nobody answers and wait for its socket a bounded time. Any thread.
// The connections to one factory are made one at a time, so that a burst of clients starts one
// server, and the client that started a server is that server's first.
#pragma once

#include "os/thread_annotations.h"
#include "os/unique_fd.h"
#include "remote/class_registry.h"

#include <QString>
#include <map>

namespace sconn {

class ServerStarter {
public:
    explicit ServerStarter(int startTimeoutMs)
        : startTimeoutMs_(startTimeoutMs) {}

    // A connection to the factory of the class. Throws os::Error when the server cannot be
    // started or does not offer its factory in time.
    os::posix::UniqueFd connectFactory(const remote::ClassEntry& entry);

private:
    os::Mutex& connectMutex(const QString& factorySocket) EXCLUDES(mapMutex_);
    void startServer(const remote::ClassEntry& entry);

    int startTimeoutMs_;
    os::Mutex mapMutex_;
    // One per factory socket; a map's elements stay where they are.
    std::map<QString, os::Mutex> connectMutexes_ GUARDED_BY(mapMutex_);
};

} // namespace sconn
