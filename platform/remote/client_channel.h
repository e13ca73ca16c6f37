// The client side of one connection: connect (through the socket server), open an instance of a
// class, call its methods by name or DISPID, ask for its type information. Blocking; used by one
// thread at a time.
#pragma once

#include "os/error.h"
#include "os/unique_fd.h"
#include "remote/error_codes.h"
#include "remote/frame_channel.h"
#include "remote/message.h"
#include "remote/tls.h"

#include <QVariant>
#include <memory>

namespace remote {

// An error answer: the server's message with its code and source.
class RemoteError : public os::Error {
public:
    explicit RemoteError(const Failure& failure)
        : os::Error(failure.message)
        , failure_(failure) {}
    const Failure& failure() const { return failure_; }

private:
    Failure failure_;
};

struct Answer {
    QVariant result;
    QVariantMap out;
};

class ClientChannel {
public:
    explicit ClientChannel(const ProtocolLimits& limits = {});
    ~ClientChannel();

    // Connections from now on speak TLS with this context (a client one; null: clear text). The
    // server's certificate must carry the host that connectTo names.
    void useTls(std::shared_ptr<TlsContext> context) { tls_ = std::move(context); }
    // Connects over TCP (TCP_NODELAY on). Throws os::Error.
    void connectTo(const QString& host, quint16 port, int timeoutMs = 10000);
    // Asks for an instance of the class (ProgID or CLSID); answers {"class", "clsid"}. With TLS,
    // the handshake follows the request (docs/protocol.md); a failed one throws ConnectionError.
    // Throws RemoteError when refused, ProtocolError / ConnectionError when the connection fails.
    QVariantMap open(const QString& className);
    // One call; the rows of a streamed data packet are collected into its "rows".
    // Throws RemoteError for an error answer.
    Answer call(const QString& method, const QVariantList& arguments = {});
    Answer call(qint32 dispid, const QVariantList& arguments = {});
    QVariantMap typeInfo();

    // Streaming: send a call, then read its answers one by one (parts, then a result or error)
    // with nextAnswer(); each view stays valid until the next read.
    quint64 sendCall(const QString& method, const QVariantList& arguments);
    quint64 sendCall(qint32 dispid, const QVariantList& arguments);
    AnswerView nextAnswer(quint64 id);

    int fd() const { return fd_.get(); }
    // The connection speaks TLS and its handshake resumed an earlier session.
    bool tlsResumed() const { return channel_ && channel_->tls() && channel_->tls()->resumed(); }
    // The key exchange group of its TLS handshake ("x25519"); empty in clear.
    QString tlsGroup() const {
        return channel_ && channel_->tls() ? channel_->tls()->keyExchangeGroup() : QString();
    }
    const ProtocolLimits& limits() const { return limits_; }
    void close();

private:
    Answer collect(quint64 id);
    FrameChannel& channel();

    ProtocolLimits limits_;
    std::shared_ptr<TlsContext> tls_;
    QString host_;
    os::posix::UniqueFd fd_;
    std::unique_ptr<FrameChannel> channel_;
    MessageEncoder encoder_;
    quint64 nextId_ = 1;
};

} // namespace remote
