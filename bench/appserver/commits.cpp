// appserver_commits: commits through sconn from 1, 8, 64 and 256 clients at once, each answered
// once it is on disk: GenSER draws of one counter, and AS_ApplyUpdates of a delta of one record
// (every client its own record). Beside each, in turns in the same minutes, PostgreSQL doing the
// same updates with as many clients (pgbench in prepared mode) with its default settings, under
// which every commit is flushed before its answer too. Each run lasts [seconds] (default 5); the
// rates come with the median and the 99th percentile of the answers' latencies.
// Usage: appserver_commits [seconds]
#include "bench_server.h"
#include "postgres_reference.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kClientCounts[] = {1, 8, 64, 256};
constexpr int kMostClients = 256;

// A rate with the latencies of its commits.
struct Figures {
    double commits = 0;
    double rate = 0; // commits per second
    double p50 = 0;  // milliseconds
    double p99 = 0;
};

double percentile(std::vector<double>& latencies, double fraction) {
    if (latencies.empty())
        return 0;
    const auto at = latencies.begin() + static_cast<qsizetype>(fraction * (latencies.size() - 1));
    std::nth_element(latencies.begin(), at, latencies.end());
    return *at;
}

Figures figuresOf(double commits, double seconds, std::vector<double>& latencies) {
    return {commits, commits / seconds, percentile(latencies, 0.5), percentile(latencies, 0.99)};
}

using Committer = std::function<void()>;

// Every client commits over and over for the given time, all starting together.
Figures measure(int clients, double seconds,
                const std::function<Committer(int client)>& makeCommitter) {
    std::vector<Committer> committers;
    for (int i = 0; i < clients; ++i)
        committers.push_back(makeCommitter(i));
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<bool> go{false};
    const auto until = [&] {
        return std::chrono::steady_clock::now() +
               std::chrono::microseconds(static_cast<qint64>(seconds * 1e6));
    };
    std::chrono::steady_clock::time_point deadline;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            while (std::chrono::steady_clock::now() < deadline) {
                const auto start = std::chrono::steady_clock::now();
                committers[i]();
                latencies[i].push_back(std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
            }
        });
    QElapsedTimer timer;
    deadline = until();
    timer.start();
    go = true;
    for (auto& t : threads)
        t.join();
    std::vector<double> all;
    for (const auto& each : latencies)
        all.insert(all.end(), each.begin(), each.end());
    return figuresOf(static_cast<double>(all.size()), timer.nsecsElapsed() / 1e9, all);
}

// The counter that GenSER draws and the records that the clients apply, one for each client; in
// SQL that both the engine and PostgreSQL take.
QString tables() {
    QStringList records;
    for (int id = 1; id <= kMostClients; ++id)
        records << u"(%1, 0)"_qs.arg(id);
    return u"CREATE TABLE t_param (ParamName TEXT, ParamValue INTEGER); "
           "INSERT INTO t_param VALUES ('Bill', 0); "
           "CREATE TABLE t_apply (id INTEGER PRIMARY KEY, amount INTEGER); "
           "INSERT INTO t_apply VALUES "_qs +
           records.join(u", "_qs);
}

// The draws must be the values after the ones drawn before, each once: a failed draw answers -1
// and would otherwise count as one.
Figures genSer(const bench::BenchServer& server, int clients, double seconds, qint64& drawnBefore) {
    std::vector<std::shared_ptr<QList<qint64>>> drawn;
    const Figures figures = measure(clients, seconds, [&server, &drawn](int) {
        std::shared_ptr<halvex::HalvexClient> client = server.open();
        auto values = drawn.emplace_back(std::make_shared<QList<qint64>>());
        return [client, values] {
            values->append(client->callText(u"GenSER"_qs, {u"Bill"_qs}).toLongLong());
        };
    });
    QList<qint64> all;
    for (const auto& values : drawn)
        all += *values;
    std::sort(all.begin(), all.end());
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i] != drawnBefore + i + 1)
            throw os::Error(
                u"GenSER drew %1 where %2 was due"_qs.arg(all[i]).arg(drawnBefore + i + 1));
    drawnBefore += all.size();
    return figures;
}

// Each client reads its record once, then raises its amount by one per delta.
Figures apply(const bench::BenchServer& server, int clients, double seconds) {
    return measure(clients, seconds, [&server](int index) {
        std::shared_ptr<halvex::HalvexClient> client = server.open();
        const remote::DataPacket read =
            client->fetch(u"dspTemp"_qs, u"select * from t_apply where id = %1"_qs.arg(index + 1));
        auto row = std::make_shared<QVariantList>(read.rows.at(0));
        return [client, fields = read.fields, row] {
            const int amount = row->at(1).toInt() + 1;
            const halvex::ApplyOutcome outcome = client->applyUpdates(
                u"dspTemp"_qs, halvex::modifiedRecord(fields, *row, {{1, amount}}));
            if (outcome.errorCount != 0)
                throw os::Error(u"An update was not applied"_qs);
            (*row)[1] = amount;
        };
    });
}

// The latencies (ms) that pgbench logged per transaction, from the files beginning with prefix:
// each line is "client transaction latency_us script epoch_s epoch_us".
std::vector<double> loggedLatencies(const QString& folder, const QString& prefix) {
    std::vector<double> latencies;
    QDir dir(folder);
    for (const QString& name : dir.entryList({prefix + u".*"_qs}, QDir::Files)) {
        QFile log(dir.filePath(name));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        while (!log.atEnd()) {
            const QList<QByteArray> fields = log.readLine().split(' ');
            if (fields.size() >= 3)
                latencies.push_back(fields[2].toDouble() / 1000.0);
        }
        log.close();
        dir.remove(name);
    }
    return latencies;
}

// pgbench running script from the given number of clients for the given time, each statement
// prepared once per client.
Figures pgbench(const test_support::LocalPostgres& postgres, const QString& name,
                const QByteArray& script, int clients, double seconds) {
    const QString file = postgres.writeFile(name, script);
    const QString folder = QFileInfo(file).path();
    const int threads =
        std::min(clients, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    const QString output = QString::fromUtf8(postgres.runClient(
        u"pgbench"_qs,
        {u"-n"_qs, u"-M"_qs, u"prepared"_qs, u"-c"_qs, QString::number(clients), u"-j"_qs,
         QString::number(threads), u"-T"_qs, QString::number(qMax(1, qRound(seconds))), u"-l"_qs,
         u"--log-prefix=pgbench_log"_qs, u"-f"_qs, file},
        bench::kPostgresDatabase));
    const QRegularExpressionMatch tps = QRegularExpression(u"tps = ([0-9.]+)"_qs).match(output);
    if (!tps.hasMatch())
        throw os::Error(u"pgbench printed no rate: "_qs + output);
    std::vector<double> latencies = loggedLatencies(folder, u"pgbench_log"_qs);
    const double commits = static_cast<double>(latencies.size());
    return {commits, tps.captured(1).toDouble(), percentile(latencies, 0.5),
            percentile(latencies, 0.99)};
}

const QByteArray kDrawScript =
    "UPDATE t_param SET ParamValue = ParamValue + 1 WHERE ParamName = 'Bill' "
    "RETURNING ParamValue;\n";
const QByteArray kApplyScript =
    "UPDATE t_apply SET amount = amount + 1 WHERE id = :client_id + 1;\n";

// The lines of one method: its figures at each count of clients beside PostgreSQL's.
struct Rows {
    const char* method;
    std::vector<Figures> ours;
    std::vector<Figures> postgres;
    std::vector<double> serverMicros; // the server's processor time per commit
};

void printRows(const Rows& rows) {
    std::printf("  %s (each answered once on disk)\n", rows.method);
    std::printf("    clients   commits/s  p50 ms  p99 ms  server us | PostgreSQL/s  p50 ms  p99 ms "
                "| ratio\n");
    for (std::size_t i = 0; i < rows.ours.size(); ++i) {
        const Figures& o = rows.ours[i];
        const Figures& p = rows.postgres[i];
        std::printf("    %7d  %10.0f  %6.2f  %6.2f  %9.0f | %12.0f  %6.2f  %6.2f | %5.2f\n",
                    kClientCounts[i], o.rate, o.p50, o.p99, rows.serverMicros[i], p.rate, p.p50,
                    p.p99, p.rate > 0 ? o.rate / p.rate : 0.0);
    }
    const auto at = [](int clients) {
        return static_cast<std::size_t>(
            std::find(std::begin(kClientCounts), std::end(kClientCounts), clients) -
            std::begin(kClientCounts));
    };
    const Figures& o8 = rows.ours[at(8)];
    const Figures& o64 = rows.ours[at(64)];
    const Figures& o256 = rows.ours[at(256)];
    const Figures& p8 = rows.postgres[at(8)];
    const Figures& p64 = rows.postgres[at(64)];
    if (p8.rate > 0) {
        std::printf("    ratio %s / PostgreSQL, 8 clients: %.2f (goal >= 1.20)\n", rows.method,
                    o8.rate / p8.rate);
        std::printf("    ratio %s / PostgreSQL, 64 clients: %.2f (goal >= 2.00)\n", rows.method,
                    o64.rate / p64.rate);
        std::printf("    p99 at 64 clients / PostgreSQL's: %.2f (goal <= 1.00)\n",
                    p64.p99 > 0 ? o64.p99 / p64.p99 : 0.0);
    }
    std::printf("    256 clients / 64 clients: %.2f (goal >= 1.00)\n", o256.rate / o64.rate);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    return bench::guarded([seconds] {
        std::printf("commits: %.0f s per run, at 1, 8, 64 and 256 clients, in turns with "
                    "PostgreSQL\n",
                    seconds);
        test_support::LocalPostgres::Options options;
        options.maxConnections = kMostClients + 20;
        const auto postgres = bench::startPostgresIfInstalled(options);
        if (postgres)
            postgres->execute(tables(), bench::kPostgresDatabase);
        bench::BenchServer server;
        bench::execute(tables());
        const qint64 pid = server.serverPid();
        Rows draws{"GenSER", {}, {}, {}};
        Rows applies{"AS_ApplyUpdates", {}, {}, {}};
        qint64 drawnBefore = 0;
        // The server's processor time per commit while one of ours runs.
        const auto timed = [pid](Rows& rows, const std::function<Figures()>& run) {
            const double before = bench::cpuSeconds(pid);
            const Figures figures = run();
            const double used = bench::cpuSeconds(pid) - before;
            rows.ours.push_back(figures);
            rows.serverMicros.push_back(figures.commits > 0 ? used * 1e6 / figures.commits : 0);
        };
        for (const int clients : kClientCounts) {
            draws.postgres.push_back(
                postgres ? pgbench(*postgres, u"draw.sql"_qs, kDrawScript, clients, seconds)
                         : Figures{});
            timed(draws, [&] { return genSer(server, clients, seconds, drawnBefore); });
            applies.postgres.push_back(
                postgres ? pgbench(*postgres, u"apply.sql"_qs, kApplyScript, clients, seconds)
                         : Figures{});
            timed(applies, [&] { return apply(server, clients, seconds); });
        }
        printRows(draws);
        printRows(applies);
    });
}
