// Serves one client connection: answers its open request with a new server object, then its
// calls, until the client leaves or breaks the protocol. Runs on the connection's own thread.
#pragma once

#include "remote/frame_channel.h"
#include "remote/message.h"
#include "remote/reply.h"
#include "remote/server_object.h"
#include "remote/tls.h"

#include <functional>
#include <memory>

namespace remote {

using ObjectCreator = std::function<std::unique_ptr<ServerObject>()>;
using CreationReport = std::function<void(const QString& message)>;

class Session {
public:
    // fd: the client's connection, not owned. contract: the class this session serves. tls: the
    // server's TLS context for clients that ask for TLS (null: TLS is off).
    Session(int fd, const TypeLibraryInfo& contract, const ProtocolLimits& limits,
            std::shared_ptr<TlsContext> tls = nullptr);

    // Answers the open request (the first message) with a refusal, then the session ends.
    void refuse(QByteArrayView openMessage, const Failure& failure);
    // Creates the object, runs its creation handler (a failure goes to report and the object is
    // served anyway), answers the open request and serves calls; destroys the object at the end.
    void run(QByteArrayView openMessage, const ObjectCreator& create, const CreationReport& report);

private:
    // The open request, or nothing when it was refused here already.
    std::optional<Request> openRequest(QByteArrayView openMessage);
    void serve(ServerObject& object);
    void answerCall(const Request& request, ServerObject& object);
    // Sends an answer that ends the connection; a failure to send changes nothing.
    void sendFinal(QByteArrayView frame);
    // The handshake with a client that asked for TLS, up to where the client finishes its part
    // (or to its end, while the client is still to show its certificate); false when it failed (or
    // TLS is off, which the client is told). finishTls() completes it.
    bool startTls(quint64 openId);
    bool finishTls();
    // The object with its creation handler run (a failure goes to report).
    static std::unique_ptr<ServerObject> newObject(const ObjectCreator& create,
                                                   const CreationReport& report);

    const TypeLibraryInfo& contract_;
    FrameChannel channel_;
    std::shared_ptr<TlsContext> tls_;
    // The open request asked for TLS, whose first bytes follow it unread: a refusal in clear
    // waits for the client to close.
    bool tlsAsked_ = false;
    MessageEncoder encoder_;
    Reply reply_;
};

} // namespace remote
