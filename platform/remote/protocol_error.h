// Failures of the wire protocol. ProtocolError: the peer broke the protocol (malformed frame or
// message, a limit); the connection cannot go on. ConnectionError: the connection itself failed
// (closed in the middle of a frame, a deadline, a socket error). Any thread.
#pragma once

#include "os/error.h"

namespace remote {

class ProtocolError : public os::Error {
public:
    using os::Error::Error;
};

class ConnectionError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
};

} // namespace remote
