// appserver_fetch: 1,000,000 rows of 8 mixed columns (integer key, bigint, real, two texts, a
// date as text, a flag, a 32-byte blob) fetched from a provider through sconn and TCP with every
// value decoded by the client, against a plain C loop over sqlite3_step reading the same rows
// from the same database file, and against libpq reading the same rows from a local PostgreSQL.
// Also the engine's Query against that loop; rows of 50 columns and rows of one 10 KB text, fetched
// against the plain loop over them; and the server's peak memory during a fetch; with [memory
// rows] the table then grows to that many rows for one more fetch (e.g. 10000000).
// Usage: appserver_fetch [rows] [memory rows]   (default 1000000, none)
#include "bench_server.h"
#include "libpq_scan.h"
#include "remote_fetch.h"

#include <QCoreApplication>
#include <ctime>
#include <functional>

namespace {

const QString kConnection = bench::connectionString(u"Orsel_Person"_qs);

// The server serves the dates held as text in the form of a datetime (9 bytes longer), so the
// byte counts of a remote fetch differ from a local read of the same rows: compare the numbers.
bool sameValues(const bench::Checksum& a, const bench::Checksum& b) {
    return a.rows == b.rows && a.integers == b.integers && a.reals == b.reals;
}

// The server's resident memory before a fetch and its peak during it, in MiB.
struct FetchMemory {
    double before = 0;
    double peak = 0;
};

// The server's resident memory when fetching begins, and its peak while it runs: the peak starts
// afresh from what the server holds then, which includes what earlier fetches left resident.
FetchMemory memoryDuring(const bench::BenchServer& server, const std::function<void()>& fetching) {
    bench::resetPeakMemory(server.serverPid());
    FetchMemory memory{bench::memoryKiB(server.serverPid(), u"VmRSS"_qs) / 1024.0};
    fetching();
    memory.peak = bench::memoryKiB(server.serverPid(), u"VmHWM"_qs) / 1024.0;
    return memory;
}

FetchMemory fetchMemory(const bench::BenchServer& server, halvex::HalvexClient& client,
                        qint64 rows) {
    return memoryDuring(server, [&] {
        if (bench::fetchRemote(client).rows != rows)
            throw os::Error(u"The fetch did not deliver every row"_qs);
    });
}

// Processor time per row, summed over the runs of a scan: unlike the rates, it shows where work
// was saved however busy the machine is.
struct CpuPerRow {
    double seconds = 0;
    qint64 rows = 0;

    double msPerMillionRows() const { return rows > 0 ? seconds * 1e9 / rows : 0; }
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The scan, adding the processor time of this thread (and of the server, when given) to the
// figures.
bench::Checksum scanCounted(const std::function<bench::Checksum()>& scan, CpuPerRow& here,
                            CpuPerRow* server = nullptr, qint64 serverPid = 0) {
    const double serverBefore = server ? bench::cpuSeconds(serverPid) : 0;
    const double before = threadCpuSeconds();
    const bench::Checksum sum = scan();
    here.seconds += threadCpuSeconds() - before;
    here.rows += sum.rows;
    if (server) {
        server->seconds += bench::cpuSeconds(serverPid) - serverBefore;
        server->rows += sum.rows;
    }
    return sum;
}

// source names where the server read the rows from, when not from the embedded engine.
void printMemory(qint64 rows, const FetchMemory& memory, const char* source = "") {
    std::printf("  server memory, fetch of %lld rows%s: %.1f MiB before, peak %.1f MiB\n",
                static_cast<long long>(rows), source, memory.before, memory.peak);
}

// A table of another shape than "scan", with what makes it.
struct Shape {
    const char* what;
    QString table;
    QString create; // the table
    QString fill;   // its rows, from a recursive n(i) of rows numbered 1 to the count
    double goal;    // of the remote fetch against the plain loop
};

// 49 columns after the key, integers and texts in turn.
Shape wideShape() {
    QStringList columns, values;
    for (int c = 1; c < 50; ++c) {
        const bool text = c % 2 == 0;
        columns << u"c%1 %2"_qs.arg(c).arg(text ? u"TEXT"_qs : u"INTEGER"_qs);
        values << (text ? u"'v' || (i + %1)"_qs.arg(c) : u"i * %1"_qs.arg(c));
    }
    return {"50 columns", u"wide"_qs,
            u"CREATE TABLE wide (id INTEGER PRIMARY KEY, "_qs + columns.join(u", "_qs) + u")"_qs,
            u"INSERT INTO wide SELECT i, "_qs + values.join(u", "_qs) + u" FROM n"_qs, 0.80};
}

// One text of 10 KB after the key, each its own.
Shape longTextShape() {
    return {"10 KB texts", u"longtext"_qs,
            u"CREATE TABLE longtext (id INTEGER PRIMARY KEY, body TEXT)"_qs,
            u"INSERT INTO longtext SELECT i, printf('%08d', i) || "
            "substr(replace(hex(zeroblob(5120)), '0', 'x'), 1, 10232) FROM n"_qs,
            0.80};
}

// The shape's table with that many rows, checkpointed into the data file; then the remote fetch
// and the plain loop over its rows, in turns. Prints both and their ratio with its goal.
void fetchShape(const bench::BenchServer& server, halvex::HalvexClient& client, const Shape& shape,
                qint64 rows) {
    bench::execute(shape.create);
    bench::execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "_qs +
                   QString::number(rows) + u") "_qs + shape.fill);
    bench::execute(u"PRAGMA wal_checkpoint(TRUNCATE)"_qs);
    const QString select = u"SELECT * FROM "_qs + shape.table;
    bench::TimedScan plain{
        [&] { return bench::plainSqliteScan(server.dataFile(), select.toUtf8()); }};
    bench::TimedScan remote{[&] { return bench::fetchRemote(client, select); }};
    bench::timeInTurns(2, {&plain, &remote});
    if (!sameValues(plain.sums, remote.sums) || plain.sums.bytes != remote.sums.bytes)
        throw os::Error(u"The fetched rows differ from the scanned ones"_qs);
    std::printf("  %s, %lld rows: plain loop %.0f rows/s, remote fetch %.0f rows/s\n", shape.what,
                static_cast<long long>(rows), plain.best, remote.best);
    std::printf("  ratio remote / plain loop, %s: %.2f (goal >= %.2f)\n", shape.what,
                remote.best / plain.best, shape.goal);
}

struct PostgresRates {
    double libpq = 0;
    double served = 0;
    FetchMemory servedMemory; // the server's, over the turns of both
};

// libpq reading the rows of the PostgreSQL directly, and the same rows fetched through the server
// from that PostgreSQL by a client that connects once the server serves that database.
PostgresRates postgresRates(const bench::BenchServer& server,
                            const test_support::LocalPostgres& postgres, qint64 rows) {
    bench::fillPostgresScan(postgres, rows);
    server.serveDatabase(postgres.engineConnectionString(bench::kPostgresDatabase));
    auto client = server.open();
    bench::TimedScan libpq{[&postgres] {
        return bench::libpqScan(postgres.connectionInfo(bench::kPostgresDatabase));
    }};
    bench::TimedScan served{[&client] { return bench::fetchRemote(*client); }};
    const FetchMemory memory = memoryDuring(server, [&] {
        bench::timeInTurns(2, {&libpq, &served});
    });
    // The server serves the timestamps as text: only the row counts compare with libpq's.
    if (libpq.sums.rows != rows || served.sums.rows != rows)
        throw os::Error(u"libpq or the server read a different number of rows from PostgreSQL"_qs);
    return {libpq.best, served.best, memory};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const qint64 memoryRows = argc > 2 ? QByteArray(argv[2]).toLongLong() : 0;
    return bench::guarded([rows, memoryRows] {
        std::printf("fetch: %lld rows x 8 columns, every value read, best of 2 runs\n",
                    static_cast<long long>(rows));
        const auto postgres = bench::startPostgresIfInstalled();
        bench::BenchServer server;
        bench::fillScan(1, rows);
        auto client = server.open();
        const FetchMemory memory = fetchMemory(server, *client, rows);
        CpuPerRow plainCpu, serverCpu, clientCpu;
        bench::TimedScan plain{[&] {
            return scanCounted([&] { return bench::plainSqliteScan(server.dataFile()); }, plainCpu);
        }};
        bench::TimedScan query{[] { return bench::queryViewScan(kConnection); }};
        bench::TimedScan remote{[&] {
            return scanCounted([&] { return bench::fetchRemote(*client); }, clientCpu, &serverCpu,
                               server.serverPid());
        }};
        bench::timeInTurns(2, {&plain, &query, &remote});
        if (!sameValues(plain.sums, query.sums) || !sameValues(plain.sums, remote.sums))
            throw os::Error(u"The fetched rows differ from the scanned ones"_qs);
        const double plainRate = plain.best, queryRate = query.best, remoteRate = remote.best;
        // Before the server moves to PostgreSQL.
        fetchShape(server, *client, wideShape(), std::max<qint64>(rows / 5, 1));
        fetchShape(server, *client, longTextShape(), std::max<qint64>(rows / 50, 1));
        const PostgresRates pg =
            postgres ? postgresRates(server, *postgres, rows) : PostgresRates{};
        const double pqRate = pg.libpq;
        const double servedRate = pg.served;
        std::printf("  plain sqlite3_step loop:            %10.0f rows/s\n", plainRate);
        std::printf("  engine Query in process:            %10.0f rows/s\n", queryRate);
        std::printf("  remote fetch through sconn + TCP:   %10.0f rows/s\n", remoteRate);
        if (pqRate > 0) {
            std::printf("  libpq single-row mode, PostgreSQL:  %10.0f rows/s\n", pqRate);
            std::printf("  remote fetch served from PostgreSQL: %9.0f rows/s\n", servedRate);
        }
        std::printf("  processor time per 1,000,000 rows: plain loop %.0f ms; remote fetch: server "
                    "%.0f ms, client %.0f ms\n",
                    plainCpu.msPerMillionRows(), serverCpu.msPerMillionRows(),
                    clientCpu.msPerMillionRows());
        std::printf("  ratio remote / plain loop: %.2f (goal >= 0.90)\n", remoteRate / plainRate);
        std::printf("  ratio Query / plain loop: %.2f (goal >= 0.95)\n", queryRate / plainRate);
        if (pqRate > 0) {
            std::printf("  ratio remote / libpq: %.2f (goal >= 1.50)\n", remoteRate / pqRate);
            std::printf("  ratio remote from PostgreSQL / libpq: %.2f (goal >= 0.90)\n",
                        servedRate / pqRate);
        }
        printMemory(rows, memory);
        if (pqRate > 0)
            printMemory(rows, pg.servedMemory, " from PostgreSQL");
        if (memoryRows > rows) {
            bench::fillScan(rows + 1, memoryRows);
            printMemory(memoryRows, fetchMemory(server, *client, memoryRows));
        }
    });
}
