// Failures of the wire protocol. ProtocolError: the peer broke the protocol (malformed frame or
// message, a limit); the connection cannot go on. ConnectionError: the connection itself failed
// (closed in the middle of a frame, a deadline, a socket error). Any thread.
#pragma once

#include "os/error.h"

namespace remote {

class ProtocolError : public os::Error {
public:
    explicit ProtocolError(const QString& message, quint64 requestId = 0)
        : os::Error(message)
        , requestId_(requestId) {}

    // The id of the message that broke the protocol, for its error answer; 0 when it could not
    // be read.
    quint64 requestId() const noexcept { return requestId_; }

private:
    quint64 requestId_;
};

class ConnectionError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
};

} // namespace remote
