// appserver_call: the round trip of GetServerStat through sconn against a plain TCP ping-pong of
// the same request and answer sizes on loopback, TCP_NODELAY on both.
// Usage: appserver_call [round trips]   (default 20000)
#include "bench_server.h"
#include "remote/message.h"
#include "remote/sockets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace {

// The sizes of a GetServerStat call and of its answer as frames on the wire.
struct FrameSizes {
    qsizetype request = 0;
    qsizetype answer = 0;
};

FrameSizes serverStatFrames() {
    remote::MessageEncoder encoder(1 << 20);
    FrameSizes sizes;
    sizes.request = encoder.call(20000, 3, {QString()}).size();
    sizes.answer = encoder.result(20000, u"islogin"_qs).size();
    return sizes;
}

void exactly(int fd, char* buffer, qsizetype size, bool sending) {
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = sending ? ::send(fd, buffer + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, buffer + done, size - done, 0);
        if (n <= 0)
            throw os::Error(u"ping-pong connection lost"_qs);
        done += n;
    }
}

void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Seconds per round trip of a bare request and answer.
double pingPong(int rounds, FrameSizes sizes) {
    os::posix::UniqueFd listener = remote::sockets::listenTcp(u"127.0.0.1"_qs, 0, 1);
    std::thread echo([&listener, rounds, sizes] {
        os::posix::UniqueFd peer(::accept(listener.get(), nullptr, nullptr));
        noDelay(peer.get());
        QByteArray buffer(sizes.request + sizes.answer, 0);
        for (int i = 0; i < rounds; ++i) {
            exactly(peer.get(), buffer.data(), sizes.request, false);
            exactly(peer.get(), buffer.data(), sizes.answer, true);
        }
    });
    os::posix::UniqueFd fd = remote::sockets::connectTcp(
        u"127.0.0.1"_qs, remote::sockets::localPort(listener.get()), 5000);
    noDelay(fd.get());
    QByteArray buffer(sizes.request + sizes.answer, 0);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        exactly(fd.get(), buffer.data(), sizes.request, true);
        exactly(fd.get(), buffer.data(), sizes.answer, false);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    echo.join();
    return seconds / rounds;
}

double serverStat(const bench::BenchServer& server, int rounds) {
    auto client = server.open();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        client->call(3, {QString()});
    return timer.nsecsElapsed() / 1e9 / rounds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    return bench::guarded([rounds] {
        bench::BenchServer server;
        serverStat(server, 1000); // warm-up
        const double call = serverStat(server, rounds);
        const FrameSizes sizes = serverStatFrames();
        const double ping = pingPong(rounds, sizes);
        std::printf("call: %d round trips, frames of %lld and %lld bytes\n", rounds,
                    static_cast<long long>(sizes.request), static_cast<long long>(sizes.answer));
        std::printf("  plain TCP ping-pong:        %8.1f us\n", ping * 1e6);
        std::printf("  GetServerStat through sconn: %8.1f us\n", call * 1e6);
        std::printf("  ratio call / ping-pong: %.2f (goal <= 1.15)\n", call / ping);
    });
}
