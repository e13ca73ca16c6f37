// appserver_batch_loop: a batch of SQL Server's dialect whose WHILE loop runs many times, sent by
// DOSQL to the server on PostgreSQL, against its reference: libpq running the same number of
// prepared statements one after another on one connection, the round trips to PostgreSQL that
// each step of the loop (its condition, its assignment) needs at the least.
// Usage: appserver_batch_loop [iterations]   (default 10000)
#include "bench_server.h"
#include "os/ini_file.h"
#include "postgres_reference.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <libpq-fe.h>

namespace {

// Seconds for the batch, which counts to iterations and sums as it goes.
double batchLoop(halvex::HalvexClient& client, int iterations) {
    const QString batch = u"declare @i int, @s bigint set @i = 0 set @s = 0 while @i < %1 "
                          u"begin set @i = @i + 1 set @s = @s + @i end "
                          u"if @s <> %2 raiserror('wrong sum %%d', 16, 1, @s)"_qs.arg(iterations)
                              .arg(qint64(iterations) * (iterations + 1) / 2);
    QElapsedTimer timer;
    timer.start();
    const QString answer = client.call(u"DOSQL"_qs, {batch}).result.toString();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!answer.isEmpty())
        throw os::Error(u"The batch failed: "_qs + answer);
    return seconds;
}

// Seconds for statements prepared statements of one parameter run in turn through libpq.
double libpqSteps(const QString& connectionInfo, int statements) {
    PGconn* conn = PQconnectdb(connectionInfo.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        throw os::Error(u"libpq: "_qs + QString::fromUtf8(PQerrorMessage(conn)));
    PQclear(PQprepare(conn, "step", "SELECT $1::int + 1", 1, nullptr));
    QElapsedTimer timer;
    timer.start();
    int value = 0;
    for (int i = 0; i < statements; ++i) {
        const QByteArray text = QByteArray::number(value);
        const char* values[] = {text.constData()};
        PGresult* r = PQexecPrepared(conn, "step", 1, values, nullptr, nullptr, 0);
        value = QByteArray(PQgetvalue(r, 0, 0)).toInt();
        PQclear(r);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    PQfinish(conn);
    if (value != statements)
        throw os::Error(u"libpq's steps went wrong"_qs);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    return bench::guarded([iterations] {
        std::printf("batch loop: a WHILE loop of %d iterations on PostgreSQL, best of 3 turns\n",
                    iterations);
        const auto postgres = bench::startPostgresIfInstalled();
        if (!postgres)
            return;
        bench::BenchServer server;
        os::IniFile(os::SystemRoot::installSettingsFile())
            .write(u"Install"_qs, u"ClientSqlDialect"_qs, u"tsql"_qs);
        server.serveDatabase(postgres->engineConnectionString(bench::kPostgresDatabase));
        auto client = server.open();
        const QString info = postgres->connectionInfo(bench::kPostgresDatabase);
        // A step of the loop is its condition and its two assignments.
        const int steps = 3 * iterations;
        batchLoop(*client, std::max(1, iterations / 10)); // warm-up
        double bestBatch = 1e9, bestSteps = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            bestSteps = std::min(bestSteps, libpqSteps(info, steps));
            bestBatch = std::min(bestBatch, batchLoop(*client, iterations));
        }
        std::printf("  libpq, %d prepared statements:   %8.3f s (%.1f us each)\n", steps, bestSteps,
                    bestSteps / steps * 1e6);
        std::printf("  batch through DOSQL:              %8.3f s (%.1f us a step)\n", bestBatch,
                    bestBatch / steps * 1e6);
        std::printf("  ratio batch / libpq steps: %.2f (goal <= 2.00)\n", bestBatch / bestSteps);
    });
}
