// Handing a client's connection to its class's factory until one takes it on: connect (starting
// the class's server when nobody answers), hand the connection over, and wait for the factory's
// acknowledgement. A factory that declines it belongs to a server that is ending; the next
// attempt reaches a new server. Any thread.
#pragma once

#include "os/error.h"
#include "remote/class_registry.h"

#include <QByteArrayView>

namespace sconn {

class ServerStarter;

// The factory neither took the connection on nor declined it in time. It may still serve the
// client, so sconn must neither answer the client nor hand it on.
class HandOverUnsettled : public os::Error {
public:
    using os::Error::Error;
};

// Hands client with its first message to the factory of entry; returns once a factory took it
// on. Throws HandOverUnsettled, or os::Error when no factory can be reached or none took it.
void handToFactory(int client, QByteArrayView firstMessage, const remote::ClassEntry& entry,
                   ServerStarter& starter);

} // namespace sconn
