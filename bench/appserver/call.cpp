// appserver_call: the round trip of GetServerStat through sconn against a plain TCP ping-pong of
// the same request and answer sizes on loopback, TCP_NODELAY on both.
// Usage: appserver_call [round trips]   (default 20000)
#include "bench_server.h"
#include "plain_tcp.h"
#include "remote/message.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// The sizes of a GetServerStat call and of its answer as frames on the wire.
bench::Exchange serverStatFrames() {
    remote::MessageEncoder encoder(1 << 20);
    bench::Exchange sizes;
    sizes.request = encoder.call(20000, 3, {QString()}).size();
    sizes.answer = encoder.result(20000, u"islogin"_qs).size();
    return sizes;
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
        const bench::Exchange sizes = serverStatFrames();
        const double ping = bench::pingPong(rounds, sizes);
        std::printf("call: %d round trips, frames of %lld and %lld bytes\n", rounds,
                    static_cast<long long>(sizes.request), static_cast<long long>(sizes.answer));
        std::printf("  plain TCP ping-pong:        %8.1f us\n", ping * 1e6);
        std::printf("  GetServerStat through sconn: %8.1f us\n", call * 1e6);
        std::printf("  ratio call / ping-pong: %.2f (goal <= 1.15)\n", call / ping);
    });
}
