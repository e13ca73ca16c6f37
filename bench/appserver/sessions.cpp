// appserver_sessions: sessions through sconn (connect, create an instance, one call, close) as a
// rate, and the server's memory per idle session with 1,000 sessions open.
// Usage: appserver_sessions [sessions for the rate] [idle sessions]   (default 2000 1000)
#include "bench_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <sys/resource.h>
#include <vector>

namespace {

// The resident memory of a process in KiB.
qint64 residentKiB(qint64 pid) {
    const QString status = bench::fileText(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf(u"VmRSS:");
    return status.mid(at + 6).trimmed().section(u' ', 0, 0).toLongLong();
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int idle = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    raiseFileLimit();
    return bench::guarded([sessions, idle] {
        bench::BenchServer server;
        for (int i = 0; i < 100; ++i) // warm-up
            session(server);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < sessions; ++i)
            session(server);
        const double rate = sessions / (timer.nsecsElapsed() / 1e9);

        QThread::msleep(500); // the ended sessions' threads finish
        const qint64 before = residentKiB(server.serverPid());
        std::vector<std::unique_ptr<halvex::HalvexClient>> open;
        for (int i = 0; i < idle; ++i) {
            open.push_back(server.open());
            open.back()->call(3, {QString()});
        }
        const qint64 after = residentKiB(server.serverPid());
        const double perSession = double(after - before) / idle;
        std::printf("sessions: connect, create, one call, close\n");
        std::printf("  rate: %.0f sessions/s (goal >= 2000)\n", rate);
        std::printf("  %d idle sessions: server memory %lld KiB -> %lld KiB, %.1f KiB per "
                    "session (goal <= 256)\n",
                    idle, static_cast<long long>(before), static_cast<long long>(after),
                    perSession);
    });
}
