// appserver_sessions: sessions through sconn (connect, create an instance, one call, close) as a
// rate, from one client and from several clients at once, the server's memory per idle session
// with 1,000 sessions open, and its memory once they have ended; beside the rates, those of plain
// TCP sessions of the same frames (plain_tcp.h).
// Usage: appserver_sessions [sessions for the rate] [idle sessions] [clients at once]
//        (default 4000 1000 4; idle sessions 0: the rates alone)
#include "appserver/Halvex_Server_TLB.h"
#include "bench_server.h"
#include "plain_tcp.h"
#include "remote/message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

qint64 residentKiB(const bench::BenchServer& server) {
    return bench::memoryKiB(server.serverPid(), u"VmRSS"_qs);
}

// Room for the idle sessions' sockets here and in the server, which inherits the limit.
void raiseFileLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void session(const bench::BenchServer& server) {
    auto client = server.open();
    client->call(3, {QString()});
}

// Sessions per second with that many clients, each running its share one after another.
double sessionRate(const bench::BenchServer& server, int sessions, int clients) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&server, share = sessions / clients] {
            for (int i = 0; i < share; ++i)
                session(server);
        });
    for (std::thread& t : threads)
        t.join();
    return sessions / clients * clients / (timer.nsecsElapsed() / 1e9);
}

// A session's frames on the wire: the open and its answer, the call and its answer.
QList<bench::Exchange> sessionFrames() {
    const remote::TypeLibraryInfo& contract = Halvex_Server_TLB::typeLibrary();
    remote::MessageEncoder encoder(1 << 20);
    const qsizetype open = encoder.open(1, contract.coclass.progId).size();
    const qsizetype opened = encoder
                                 .result(1, QVariantMap{{u"class"_qs, contract.coclass.progId},
                                                        {u"clsid"_qs, contract.coclass.clsid}})
                                 .size();
    const qsizetype call = encoder.call(2, 3, {QString()}).size();
    const qsizetype answer = encoder.result(2, u"islogin"_qs).size();
    return {{open, opened}, {call, answer}};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? QByteArray(argv[1]).toInt() : 4000;
    const int idle = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    const int clients = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 4;
    raiseFileLimit();
    return bench::guarded([sessions, idle, clients] {
        bench::BenchServer server;
        for (int i = 0; i < 100; ++i) // warm-up
            session(server);
        const double cpuBefore = bench::cpuSeconds(server.serverPid());
        const double oneClient = sessionRate(server, sessions, 1);
        const double serverCpu = bench::cpuSeconds(server.serverPid()) - cpuBefore;
        const double rate = sessionRate(server, sessions, clients);
        const QList<bench::Exchange> frames = sessionFrames();
        const double plainOne = bench::plainSessionRate(sessions, 1, frames);
        const double plain = bench::plainSessionRate(sessions, clients, frames);
        std::printf("sessions: connect, create, one call, close\n");
        std::printf("  1 client:          %6.0f sessions/s (goal >= 3000)\n", oneClient);
        std::printf("  %d clients at once: %6.0f sessions/s (goal >= 5000)\n", clients, rate);
        std::printf("  server processor time per session (1 client): %.0f us\n",
                    serverCpu * 1e6 / sessions);
        std::printf("  plain TCP sessions, a thread per connection: %6.0f /s (1 client), %6.0f /s "
                    "(%d clients)\n",
                    plainOne, plain, clients);
        std::printf("  ratio sessions / plain TCP sessions: %.2f (1 client), %.2f (%d clients)\n",
                    oneClient / plainOne, rate / plain, clients);
        if (idle == 0)
            return;

        QThread::msleep(500); // the ended sessions' threads finish
        const qint64 before = residentKiB(server);
        std::vector<std::unique_ptr<halvex::HalvexClient>> open;
        for (int i = 0; i < idle; ++i) {
            open.push_back(server.open());
            open.back()->call(3, {QString()});
        }
        const qint64 withIdle = residentKiB(server);
        open.clear();
        QThread::msleep(2000); // the idle sessions' threads finish
        const qint64 after = residentKiB(server);
        // The connections' threads that the server keeps wait 60 s for a next connection.
        QThread::msleep(61000);
        const qint64 threadsEnded = residentKiB(server);
        std::printf("  %d idle sessions: server memory %lld KiB -> %lld KiB, per session: %.1f "
                    "KiB (goal <= 128)\n",
                    idle, static_cast<long long>(before), static_cast<long long>(withIdle),
                    double(withIdle - before) / idle);
        std::printf("  2 s after they end: server memory %lld KiB (%lld KiB above before them)\n",
                    static_cast<long long>(after), static_cast<long long>(after - before));
        std::printf("  once their threads have ended (61 s): server memory %lld KiB (%lld KiB "
                    "above before them)\n",
                    static_cast<long long>(threadsEnded),
                    static_cast<long long>(threadsEnded - before));
    });
}
