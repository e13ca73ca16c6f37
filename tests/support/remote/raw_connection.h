// A TCP connection that sends raw bytes, ones that no well-behaved client would send, and reads
// what comes back. Test thread.
#pragma once

#include "os/unique_fd.h"
#include "remote/error_codes.h"
#include "remote/frame_channel.h"

#include <QByteArray>
#include <memory>

namespace remote_test {

// What became of a connection after bytes were sent.
struct Outcome {
    bool closed = false;     // closed without (further) answer
    bool error = false;      // an error answer came
    remote::Failure failure; // its content
    bool result = false;     // a result came
    quint64 id = 0;          // the answer's id
};

class RawConnection {
public:
    // Connects to 127.0.0.1 on port; throws os::Error when that fails.
    explicit RawConnection(quint16 port);
    // Connects from the local address source to destination on port (throws os::Error).
    RawConnection(const QString& source, const QString& destination, quint16 port);

    // Sends all of bytes; fails the test when it cannot (see test_support.h).
    [[nodiscard]] bool send(const QByteArray& bytes);
    void endSending();
    // The next answer, or closed. A connection that neither answers nor closes within 20 s
    // counts as neither.
    Outcome next();

private:
    void makeChannel();

    os::posix::UniqueFd fd_;
    std::unique_ptr<remote::FrameChannel> channel_;
};

// Connects from source to sconn at destination and asks for a class nobody registered: "admitted"
// when sconn read the request (and refused the class), else the error it answered, as
// "<message> (id <id>)".
QString admissionOutcome(const QString& source, const QString& destination, quint16 port);

} // namespace remote_test
