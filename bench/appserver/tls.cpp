// appserver_tls: what TLS costs on the client connection. A fetch of 1,000,000 rows (every value
// decoded) over TLS against the same fetch in clear from the same server, taking turns; and
// sessions through sconn (connect, create an instance, one call, close) from one client over TLS,
// resuming the session of the one before and with a full handshake each, against sessions in
// clear.
// Usage: appserver_tls [rows] [sessions]   (default 1000000 2000)
#include "bench_server.h"
#include "remote_fetch.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// The processor time per session of the client (this program), sconn and the server.
struct SessionCpu {
    double client = 0, sconn = 0, server = 0;
};

struct SessionRun {
    double rate = 0;
    SessionCpu cpu;
};

SessionCpu cpuNow(const bench::BenchServer& server) {
    return {bench::cpuSeconds(::getpid()), bench::cpuSeconds(server.sconnPid()),
            bench::cpuSeconds(server.serverPid())};
}

// Sessions per second, one after another from one client; tls: a context for all of them (null:
// clear text), or fresh: a context of its own for each, so that none resumes.
SessionRun sessionRun(const bench::BenchServer& server, int sessions,
                      const std::shared_ptr<remote::TlsContext>& tls, bool fresh = false) {
    int resumed = 0;
    const SessionCpu before = cpuNow(server);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < sessions; ++i) {
        auto client = server.open(fresh ? bench::BenchServer::tlsClient() : tls);
        client->call(3, {QString()});
        resumed += client->channel().tlsResumed() ? 1 : 0;
    }
    const double rate = sessions / (timer.nsecsElapsed() / 1e9);
    const SessionCpu after = cpuNow(server);
    if (tls && !fresh && resumed < sessions - 1)
        throw os::Error(
            QStringLiteral("Only %1 of %2 sessions resumed").arg(resumed).arg(sessions));
    const auto perSession = [sessions](double from, double to) {
        return (to - from) * 1e6 / sessions;
    };
    return {rate,
            {perSession(before.client, after.client), perSession(before.sconn, after.sconn),
             perSession(before.server, after.server)}};
}

// The faster of two runs of the same sessions.
SessionRun faster(const SessionRun& a, const SessionRun& b) {
    return a.rate >= b.rate ? a : b;
}

void printCpu(const char* what, const SessionCpu& cpu) {
    std::printf("  processor time per session, %-22s client %4.0f us, sconn %4.0f us, server "
                "%4.0f us\n",
                what, cpu.client, cpu.sconn, cpu.server);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int sessions = argc > 2 ? QByteArray(argv[2]).toInt() : 2000;
    return bench::guarded([rows, sessions] {
        bench::BenchServer server(true);
        bench::fillScan(1, rows);
        const auto tls = bench::BenchServer::tlsClient();
        auto clearClient = server.open();
        auto tlsClient = server.open(tls);
        bench::TimedScan clear{[&clearClient] { return bench::fetchRemote(*clearClient); }};
        bench::TimedScan encrypted{[&tlsClient] { return bench::fetchRemote(*tlsClient); }};
        bench::timeInTurns(3, {&clear, &encrypted});
        if (clear.sums.rows != rows || encrypted.sums.rows != rows ||
            clear.sums.integers != encrypted.sums.integers)
            throw os::Error(u"The fetches over TLS and in clear delivered different rows"_qs);

        sessionRun(server, 100, nullptr); // warm-up
        sessionRun(server, 100, tls);
        SessionRun clearRun, resumedRun, fullRun;
        for (int round = 0; round < 2; ++round) { // in turns, the best of each
            clearRun = faster(clearRun, sessionRun(server, sessions, nullptr));
            resumedRun = faster(resumedRun, sessionRun(server, sessions, tls));
            fullRun = faster(fullRun, sessionRun(server, sessions / 4, tls, true));
        }
        const double clearSessions = clearRun.rate, resumedSessions = resumedRun.rate,
                     fullSessions = fullRun.rate;
        std::printf("TLS on the client connection (%s), best of 3 fetches and 2 session runs\n",
                    "TLS 1.3, the system's default ciphers");
        std::printf("  fetch of %lld rows in clear:  %10.0f rows/s\n", static_cast<long long>(rows),
                    clear.best);
        std::printf("  fetch of %lld rows over TLS:  %10.0f rows/s\n", static_cast<long long>(rows),
                    encrypted.best);
        std::printf("  sessions in clear:                 %6.0f /s\n", clearSessions);
        std::printf("  sessions over TLS, resumed:        %6.0f /s\n", resumedSessions);
        std::printf("  sessions over TLS, full handshake: %6.0f /s\n", fullSessions);
        printCpu("in clear:", clearRun.cpu);
        printCpu("over TLS, resumed:", resumedRun.cpu);
        printCpu("full handshake:", fullRun.cpu);
        std::printf("  ratio fetch TLS / clear: %.2f (goal >= 0.85)\n",
                    encrypted.best / clear.best);
        std::printf("  ratio sessions TLS resumed / clear: %.2f (goal >= 0.50)\n",
                    resumedSessions / clearSessions);
        std::printf("  ratio sessions TLS full handshake / clear: %.2f\n",
                    fullSessions / clearSessions);
    });
}
