#include "admission.h"

#include "factory_hand_over.h"
#include "log.h"
#include "remote/class_registry.h"
#include "remote/exception_message.h"
#include "remote/fd_passing.h"
#include "remote/frame_channel.h"
#include "remote/message.h"
#include "remote/protocol_error.h"

namespace sconn {

namespace {

// A refusal answered to the client before its connection closes.
struct Refusal {
    quint64 id;
    remote::Failure failure;
    bool tlsAsked = false; // the client's TLS handshake follows its open request, unread
    // What the log tells, when the answer holds text from the client: the log shows nothing that
    // a client sent before it was admitted.
    QString logged = {};

    QString logText() const { return logged.isEmpty() ? failure.message : logged; }
};

// The open request's TLS against the server's; a refusal when they do not fit.
void checkTls(const remote::Request& request, remote::TlsMode tls) {
    if (const auto failure = remote::tlsRefusal(request.tls, tls))
        throw Refusal{request.id, *failure, request.tls};
}

remote::ProtocolLimits openLimits(remote::ProtocolLimits limits) {
    limits.maxFrameSize = remote::kMaxHandOverMessage;
    // A client must ask for its class right after connecting.
    limits.idleTimeoutMs = limits.readTimeoutMs;
    return limits;
}

void handOver(int client, QByteArrayView payload, const remote::ProtocolLimits& limits,
              remote::TlsMode tls, ServerStarter& starter) {
    const remote::Request request = remote::decodeRequest(payload, limits);
    if (request.type != remote::MessageType::Open)
        throw Refusal{request.id,
                      {QStringLiteral("Malformed message: the first message must be open"),
                       remote::ErrorCode::Fail,
                       {}}};
    checkTls(request, tls);
    const auto entry = remote::ClassRegistry::find(request.className);
    // Only classes that their registration admits to sockets are created for socket clients.
    if (!entry || !entry->sockets)
        throw Refusal{request.id,
                      {QStringLiteral("Class not registered: %1").arg(request.className),
                       remote::ErrorCode::ClassNotRegistered,
                       {}},
                      request.tls,
                      QStringLiteral("Class not registered")};
    try {
        handToFactory(client, payload, *entry, starter);
    } catch (const HandOverUnsettled&) {
        throw; // the factory may serve the client: no answer from here
    } catch (const os::Error& error) {
        throw Refusal{request.id,
                      {error.message(), remote::ErrorCode::ServerExecFailure, entry->progId},
                      request.tls};
    }
}

} // namespace

void admitClient(os::posix::UniqueFd client, const QString& address,
                 const remote::ProtocolLimits& serverLimits, remote::TlsMode tls,
                 ServerStarter& starter) {
    const remote::ProtocolLimits limits = openLimits(serverLimits);
    remote::FrameChannel channel(client.get(), limits, false);
    try {
        try {
            QByteArrayView payload;
            if (channel.readFrame(payload))
                handOver(client.get(), payload, limits, tls, starter);
        } catch (const remote::ConnectionError&) {
            return; // gone or too slow: nothing to answer
        } catch (const remote::ProtocolError& error) {
            throw Refusal{error.requestId(),
                          {error.message(), remote::ErrorCode::Fail, {}},
                          false,
                          QStringLiteral("Malformed first message")};
        }
    } catch (const Refusal& refusal) {
        logLine(QStringLiteral("refused %1: %2").arg(address, refusal.logText()));
        try {
            remote::MessageEncoder encoder(limits.maxFrameSize);
            channel.writeFinal(encoder.error(refusal.id, refusal.failure), refusal.tlsAsked);
        } catch (...) {
            // The client is gone; the refusal stands anyway.
        }
    } catch (...) {
        logLine(QStringLiteral("dropped %1: %2").arg(address, remote::currentExceptionMessage()));
    }
}

} // namespace sconn
