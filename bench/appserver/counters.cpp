// appserver_counters: 8 clients drawing GenSER values through sconn at once, against 8 threads
// running the same atomic counter update in process, each on its own connection.
// Usage: appserver_counters [draws per client]   (default 2000)
#include "bench_server.h"
#include "engine/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Both measurements use this count, so their rates compare the same number of threads and
// connections.
constexpr int kClients = 8;

// Draws per second with kClients threads each running draw n times.
double rate(int n, const std::function<std::function<void()>()>& makeDrawer) {
    // Drawers are made before the clock starts, which keeps connecting out of the rate. The list
    // is complete before a thread takes a reference into it, so no reference is left dangling by
    // growth.
    std::vector<std::function<void()>> drawers;
    for (int i = 0; i < kClients; ++i)
        drawers.push_back(makeDrawer());
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (auto& draw : drawers)
        threads.emplace_back([&draw, n] {
            for (int k = 0; k < n; ++k)
                draw();
        });
    for (auto& t : threads)
        t.join();
    // Eight clients with 2000 draws each that take 2 s together give 16000 / 2 = 8000 draws/s.
    return kClients * n / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    return bench::guarded([n] {
        // Must come first: its constructor creates the database that the statements and
        // connections below open.
        bench::BenchServer server;
        bench::execute(u"CREATE TABLE t_param (ParamName TEXT, ParamValue INTEGER);"
                       "INSERT INTO t_param VALUES ('Bill', 0)"_qs);
        const double inProcess = rate(n, [] {
            // The query works on this connection, so the returned drawer holds both; shared
            // pointers because std::function needs a copyable callable.
            auto connection =
                std::make_shared<engine::Connection>(bench::connectionString(u"Orsel_Person"_qs));
            auto query = std::make_shared<engine::Query>(*connection);
            query->setCursorType(engine::Query::CursorType::Static);
            query->setPrepared(true);
            query->setSql(u"UPDATE t_Param SET ParamValue = ParamValue + 1 WHERE ParamName = ?1 "
                          "RETURNING ParamValue"_qs);
            query->setParameters({u"Bill"_qs});
            return [connection, query] {
                // Opening runs the update and closing ends it, so each draw raises the counter
                // once; statement and parameter stay set between draws.
                query->open();
                query->asInteger(0);
                query->close();
            };
        });
        // Draws from the same row, which the first measurement has already raised by kClients * n.
        const double remote = rate(n, [&server] {
            std::shared_ptr<halvex::HalvexClient> client = server.open();
            return [client] { client->callText(u"GenSER"_qs, {u"Bill"_qs}); };
        });
        std::printf("counters: %d clients x %d draws\n", kClients, n);
        std::printf("  in process (same atomic update): %10.0f draws/s\n", inProcess);
        std::printf("  GenSER through sconn + TCP:      %10.0f draws/s\n", remote);
        std::printf("  ratio remote / in process: %.2f (goal >= 0.50)\n", remote / inProcess);
    });
}
