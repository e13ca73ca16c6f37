// The plain TCP references of the benchmarks: request and answer exchanges of given sizes between
// two blocking sockets on loopback, TCP_NODELAY on both ends, with nothing else on the way.
#pragma once

#include "os/error.h"
#include "remote/sockets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace bench {

// One request and its answer, in bytes on the wire.
struct Exchange {
    qsizetype request = 0;
    qsizetype answer = 0;
};

inline void exactly(int fd, char* buffer, qsizetype size, bool sending) {
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = sending ? ::send(fd, buffer + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, buffer + done, size - done, 0);
        if (n <= 0)
            throw os::Error(u"plain TCP connection lost"_qs);
        done += n;
    }
}

inline void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Carries out the exchanges on a connection, as the side that asks or as the side that answers.
inline void exchange(int fd, const QList<Exchange>& exchanges, bool asking) {
    QByteArray buffer(64 * 1024, 0);
    for (const Exchange& e : exchanges) {
        exactly(fd, buffer.data(), e.request, asking);
        exactly(fd, buffer.data(), e.answer, !asking);
    }
}

// Seconds per round trip of one exchange, over and over on one connection.
inline double pingPong(int rounds, Exchange sizes) {
    os::posix::UniqueFd listener = remote::sockets::listenTcp(u"127.0.0.1"_qs, 0, 1);
    const QList<Exchange> all(rounds, sizes);
    std::thread echo([&listener, &all] {
        os::posix::UniqueFd peer(::accept(listener.get(), nullptr, nullptr));
        noDelay(peer.get());
        exchange(peer.get(), all, false);
    });
    os::posix::UniqueFd fd = remote::sockets::connectTcp(
        u"127.0.0.1"_qs, remote::sockets::localPort(listener.get()), 5000);
    noDelay(fd.get());
    QElapsedTimer timer;
    timer.start();
    exchange(fd.get(), all, true);
    const double seconds = timer.nsecsElapsed() / 1e9;
    echo.join();
    return seconds / rounds;
}

// Sessions per second of a plain TCP server that gives every connection a thread of its own:
// each session connects, carries out the exchanges and closes; clients run their share of the
// sessions one after another, all at once.
inline double plainSessionRate(int sessions, int clients, const QList<Exchange>& exchanges) {
    os::posix::UniqueFd listener = remote::sockets::listenTcp(u"127.0.0.1"_qs, 0, 512);
    const quint16 port = remote::sockets::localPort(listener.get());
    const int share = sessions / clients;
    // Shared with the connections' threads, which may still be leaving when the last one counts.
    const auto ended = std::make_shared<std::atomic<int>>(0);
    std::thread acceptor([&] {
        for (int i = 0; i < share * clients; ++i) {
            auto peer =
                std::make_shared<os::posix::UniqueFd>(::accept(listener.get(), nullptr, nullptr));
            std::thread([peer, exchanges, ended] {
                noDelay(peer->get());
                exchange(peer->get(), exchanges, false);
                char end = 0;
                (void)::recv(peer->get(), &end, 1, 0); // the client closes first
                ended->fetch_add(1);
                ended->notify_one();
            }).detach();
        }
    });
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&exchanges, port, share] {
            for (int i = 0; i < share; ++i) {
                os::posix::UniqueFd fd = remote::sockets::connectTcp(u"127.0.0.1"_qs, port, 5000);
                noDelay(fd.get());
                exchange(fd.get(), exchanges, true);
            }
        });
    for (std::thread& t : threads)
        t.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    acceptor.join();
    for (int now = ended->load(); now < share * clients; now = ended->load())
        ended->wait(now);
    return share * clients / seconds;
}

} // namespace bench
