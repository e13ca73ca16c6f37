// appserver_commits: commits from 8 clients at once through sconn, each answered once it is on
// disk: GenSER draws of one counter, and AS_ApplyUpdates of a delta of one record (every client
// its own record), against PostgreSQL doing the same updates with 8 clients (pgbench) with its
// default settings, under which every commit is flushed before its answer too.
// Usage: appserver_commits [commits per client]   (default 2000)
#include "bench_server.h"
#include "postgres_reference.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 8;

// Commits per second with kClients threads each running commit n times.
double rate(int n, const std::function<std::function<void()>(int client)>& makeCommitter) {
    std::vector<std::function<void()>> committers;
    for (int i = 0; i < kClients; ++i)
        committers.push_back(makeCommitter(i));
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (auto& commit : committers)
        threads.emplace_back([&commit, n] {
            for (int k = 0; k < n; ++k)
                commit();
        });
    for (auto& t : threads)
        t.join();
    return kClients * n / (timer.nsecsElapsed() / 1e9);
}

// The counter that GenSER draws and the records that the clients apply, one for each client; in
// SQL that both the engine and PostgreSQL take.
QString tables() {
    QStringList records;
    for (int id = 1; id <= kClients; ++id)
        records << u"(%1, 0)"_qs.arg(id);
    return u"CREATE TABLE t_param (ParamName TEXT, ParamValue INTEGER); "
           "INSERT INTO t_param VALUES ('Bill', 0); "
           "CREATE TABLE t_apply (id INTEGER PRIMARY KEY, amount INTEGER); "
           "INSERT INTO t_apply VALUES "_qs +
           records.join(u", "_qs);
}

// The draws must be the values 1 to the number of draws, each once: a failed draw answers -1 and
// would otherwise count as one.
double genSerRate(const bench::BenchServer& server, int n) {
    std::vector<std::shared_ptr<QList<qint64>>> drawn;
    const double draws = rate(n, [&server, &drawn](int) {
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
        if (all[i] != i + 1)
            throw os::Error(u"GenSER drew %1 where %2 was due"_qs.arg(all[i]).arg(i + 1));
    return draws;
}

// Each client reads its record once, then raises its amount by one per delta.
double applyRate(const bench::BenchServer& server, int n) {
    return rate(n, [&server](int index) {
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

// Transactions per second of pgbench running script n times from each of kClients clients.
double pgbenchRate(const test_support::LocalPostgres& postgres, const QString& name,
                   const QByteArray& script, int n) {
    const QString file = postgres.writeFile(name, script);
    const QString output = QString::fromUtf8(postgres.runClient(
        u"pgbench"_qs,
        {u"-n"_qs, u"-c"_qs, QString::number(kClients), u"-j"_qs, QString::number(kClients),
         u"-t"_qs, QString::number(n), u"-f"_qs, file},
        bench::kPostgresDatabase));
    const QRegularExpressionMatch tps = QRegularExpression(u"tps = ([0-9.]+)"_qs).match(output);
    if (!tps.hasMatch())
        throw os::Error(u"pgbench printed no rate: "_qs + output);
    return tps.captured(1).toDouble();
}

struct PostgresRates {
    double draws = 0;
    double applies = 0;
};

// PostgreSQL's rates for the same updates, or none when PostgreSQL is not installed.
PostgresRates postgresRates(int n) {
    const auto postgres = bench::startPostgresIfInstalled();
    if (!postgres)
        return {};
    postgres->execute(tables(), bench::kPostgresDatabase);
    return {pgbenchRate(*postgres, u"draw.sql"_qs,
                        "UPDATE t_param SET ParamValue = ParamValue + 1 WHERE ParamName = 'Bill' "
                        "RETURNING ParamValue;\n",
                        n),
            pgbenchRate(*postgres, u"apply.sql"_qs,
                        "UPDATE t_apply SET amount = amount + 1 WHERE id = :client_id + 1;\n", n)};
}

void printRatio(const char* what, double rate, double reference) {
    if (reference > 0)
        std::printf("  ratio %s / PostgreSQL: %.2f (goal >= 2.00)\n", what, rate / reference);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    return bench::guarded([n] {
        std::printf("commits: %d clients x %d commits, each answered once on disk\n", kClients, n);
        const PostgresRates postgres = postgresRates(n);
        bench::BenchServer server;
        bench::execute(tables());
        const qint64 pid = server.serverPid();
        const double beforeDraws = bench::cpuSeconds(pid);
        const double draws = genSerRate(server, n);
        const double beforeApplies = bench::cpuSeconds(pid);
        const double applies = applyRate(server, n);
        const double afterApplies = bench::cpuSeconds(pid);
        std::printf("  GenSER through sconn + TCP:              %8.0f draws/s\n", draws);
        std::printf("  AS_ApplyUpdates of one record:           %8.0f applies/s\n", applies);
        if (postgres.draws > 0) {
            std::printf("  PostgreSQL (pgbench), the same draw:     %8.0f updates/s\n",
                        postgres.draws);
            std::printf("  PostgreSQL (pgbench), one record's update: %6.0f updates/s\n",
                        postgres.applies);
        }
        std::printf("  server processor time per draw: %.0f us, per apply: %.0f us\n",
                    (beforeApplies - beforeDraws) * 1e6 / (kClients * n),
                    (afterApplies - beforeApplies) * 1e6 / (kClients * n));
        printRatio("GenSER", draws, postgres.draws);
        printRatio("AS_ApplyUpdates", applies, postgres.applies);
    });
}
