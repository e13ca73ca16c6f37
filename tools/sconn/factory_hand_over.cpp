#include "factory_hand_over.h"

#include "log.h"
#include "remote/fd_passing.h"
#include "remote/sockets.h"
#include "server_starter.h"

namespace sconn {

namespace {

// A server that declines is ending and has removed its socket already. The next attempt starts a
// new server, which takes this client first (server_starter.h), or reaches one that another
// client started, which may be ending in its turn.
constexpr int kAttempts = 3;
// A factory answers at once; only a stalled server process takes longer.
constexpr int kAcknowledgementTimeoutMs = 5000;

remote::HandOverResult offer(int client, QByteArrayView firstMessage,
                             const remote::ClassEntry& entry, ServerStarter& starter) {
    const os::posix::UniqueFd factory = starter.connectFactory(entry);
    if (!remote::sockets::peerIsTrusted(factory.get()))
        throw os::Error(
            QStringLiteral("The class factory of %1 runs as another user").arg(entry.progId));
    return remote::offerConnection(factory.get(), client, firstMessage, kAcknowledgementTimeoutMs);
}

} // namespace

void handToFactory(int client, QByteArrayView firstMessage, const remote::ClassEntry& entry,
                   ServerStarter& starter) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        switch (offer(client, firstMessage, entry, starter)) {
        case remote::HandOverResult::Taken:
            return;
        case remote::HandOverResult::Unsettled:
            throw HandOverUnsettled(
                QStringLiteral("The class factory of %1 did not acknowledge the connection "
                               "within %2 s")
                    .arg(entry.progId)
                    .arg(kAcknowledgementTimeoutMs / 1000));
        case remote::HandOverResult::Declined:
            logLine(QStringLiteral("the class factory of %1 declined a connection: its server is "
                                   "ending")
                        .arg(entry.progId));
            break;
        }
    }
    throw os::Error(QStringLiteral("The class factory of %1 declined the connection %2 times")
                        .arg(entry.progId)
                        .arg(kAttempts));
}

} // namespace sconn
