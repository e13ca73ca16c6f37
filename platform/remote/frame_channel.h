// Length-prefixed frames over a connected socket with blocking I/O and deadlines: a 4-byte
// big-endian payload length, then the payload. Used by the one thread that serves or speaks on
// the connection.
#pragma once

#include "remote/byte_buffer.h"
#include "remote/frame_header.h"
#include "remote/protocol_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <initializer_list>
#include <memory>

namespace remote {

class TlsStream;

class FrameChannel {
public:
    // fd: a connected stream socket, not owned, blocking or not.
    // readAhead: read beyond the current frame when the peer has sent more (false reads exactly
    // one frame, leaving the rest of the stream to whoever gets the socket next).
    FrameChannel(int fd, const ProtocolLimits& limits, bool readAhead = true);
    ~FrameChannel();

    // From now on the connection speaks TLS: runs the handshake within the read deadline and
    // throws ConnectionError with the reason when it fails. clearAnswerPossible (a client): when
    // the peer answers the first handshake message with a clear frame instead (a refusal, whose
    // first byte is 0, where TLS's is never), stops and returns false; the frame is then read
    // in clear.
    bool startTls(std::unique_ptr<TlsStream> tls, bool clearAnswerPossible = false);
    // Server: the connection speaks TLS from now on; runs the handshake until it completes or
    // until this side has sent its flight and awaits the peer's answer. finishTls() completes
    // it; between them, the caller can do work that would otherwise wait for the peer. Both throw
    // ConnectionError as startTls().
    void beginTls(std::unique_ptr<TlsStream> tls);
    void finishTls();

    // Waits for the next frame and returns true with its payload, valid until the next call.
    // Returns false when the peer closed the connection between frames. Throws ProtocolError
    // for a length above the limit, a frame cut short, an idle or read deadline, or a socket error.
    bool readFrame(QByteArrayView& payload);
    // Sends pieces that together form whole frames, within the write deadline.
    void write(std::initializer_list<QByteArrayView> pieces);
    void write(QByteArrayView frames) { write({frames}); }
    // Sends an answer after which the connection closes, such as a refusal. afterTlsRequest: the
    // peer asked for TLS and its handshake follows the request, unread; the answer then waits for
    // the peer to close, so that it reaches the peer instead of being lost to the reset that
    // closing with unread bytes causes.
    void writeFinal(QByteArrayView frame, bool afterTlsRequest);

    // Gives back buffer memory after a large frame.
    void shrink();
    int fd() const { return fd_; }
    // The connection's TLS once started, else null.
    const TlsStream* tls() const { return tls_.get(); }
    const ProtocolLimits& limits() const { return limits_; }

private:
    // Waits for the first bytes of the next frame; false when the peer closed the connection.
    bool awaitFrame();
    // Reads until at least `need` bytes of the frame are buffered.
    void fill(qsizetype need, qint64 deadline);
    // One recv() into the buffer; its result.
    qsizetype receive(qsizetype need, int flags);
    void waitFor(short events, qint64 deadline);
    // Handshake steps within the read deadline until the handshake completes (true), or until it
    // stops at a clear answer or (untilAnswer) awaits the peer's answer to this side's flight.
    bool handshake(TlsStream& tls, bool untilAnswer);
    // Sends what the socket holds while it is corked (see finishTls()).
    void uncork();
    // The events a read that must wait waits for.
    short readEvents() const;
    void writeTls(std::initializer_list<QByteArrayView> pieces, qint64 deadline);
    void writeTlsBytes(QByteArrayView bytes, qint64 deadline);

    int fd_;
    ProtocolLimits limits_;
    bool readAhead_;
    ByteBuffer in_;
    qsizetype start_ = 0; // where the unread bytes begin in in_
    std::unique_ptr<TlsStream> tls_;
    bool tlsComplete_ = false;
    bool corked_ = false;
    QByteArray tlsJoined_; // the pieces of a small frame, joined into one TLS record
};

} // namespace remote
