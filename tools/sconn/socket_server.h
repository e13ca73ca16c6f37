// The socket server's listener: accepts TCP clients and admits each on a thread of its own,
// within the connection limits, until a termination signal arrives. Main thread.
#pragma once

#include "os/unique_fd.h"
#include "refusal_log.h"
#include "remote/address_list.h"
#include "remote/connection_limiter.h"
#include "remote/socket_settings.h"
#include "remote/thread_cache.h"
#include "server_starter.h"

namespace sconn {

class SocketServer {
public:
    // Throws os::Error for a malformed SocketAllow or SocketTls, or a TLS certificate or key
    // that cannot be used.
    explicit SocketServer(const remote::SocketSettings& settings);

    // Starts listening (throws os::Error) and tells the address on the log.
    void listen();
    // Accepts clients until endFd becomes readable (a termination signal arrived).
    void run(int endFd);

private:
    void accept();
    // Whether the client's address is admitted; answers and logs a refused one.
    bool addressAdmitted(int client, const QHostAddress& address);

    remote::SocketSettings settings_;
    remote::AddressList allowed_;
    remote::TlsMode tls_;
    RefusalLog refusals_;
    os::posix::UniqueFd listener_;
    // Clients that are being admitted (their first message, the hand-over).
    remote::ConnectionLimiter admitting_;
    ServerStarter starter_;
    // Admitting a client takes a thread of its own: a slow client or a server start holds up
    // nobody else.
    remote::ThreadCache threads_;
};

} // namespace sconn
