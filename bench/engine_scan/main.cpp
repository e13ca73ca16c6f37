// engine_scan: the engine's in-process scan over a table of 8 mixed columns (integer key, bigint,
// real, two texts, a date as text, a flag, a 32-byte blob), every value read, through the engine's
// Query against a plain C loop over sqlite3_step reading the same database file in the same run.
// Usage: engine_scan [rows]   (default 1000000)
#include "bench_engine.h"
#include "engine/command.h"
#include "engine/instance.h"
#include "os/service_manager.h"
#include "scan.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Initialized at static-init time from kPassword, an inline variable defined earlier in this
// translation unit and therefore already set.
const QString kConnection = bench::connectionString(u"Bench"_qs);

// Needs the catalog Bench to exist. Its connection is local and gone before the scans start, as
// plainSqliteScan opens the file as immutable and must not meet a writer.
void fill(qint64 rows) {
    engine::Connection connection(kConnection);
    connection.setCommandTimeout(0);
    for (const QString& statement : bench::scanTableStatements(rows))
        connection.execute(statement);
}

// Fills only rows and bytes: numbers go through toByteArray as text, so 1000003 adds 7 to bytes
// and nothing to integers. That conversion is part of the measured time.
bench::Checksum scanWithValues() {
    return bench::queryScan(kConnection, [](const engine::Query& query, bench::Checksum& sum) {
        for (int c = 0; c < query.fieldCount(); ++c) {
            const QVariant v = query.value(c);
            sum.bytes +=
                v.typeId() == QMetaType::QString ? v.toString().size() : v.toByteArray().size();
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir root;
    qputenv("VEVUVEVOD_ROOT", QFile::encodeName(root.path()));
    try {
        engine::installInstance(engine::kDefaultInstance, bench::kPassword);
        os::ServiceManager().start(engine::engineServiceName(engine::kDefaultInstance));
        const QString data = root.path() + u"/bench.mdf"_qs;
        engine::Connection master(bench::connectionString(u"master"_qs));
        master.setAdministrationAllowed(true);
        master.execute(u"CREATE DATABASE Bench ON (FILENAME = '"_qs + data + u"')"_qs);
        fill(rows);

        bench::TimedScan plain{[&] { return bench::plainSqliteScan(data); }};
        bench::TimedScan views{[] { return bench::queryViewScan(kConnection); }};
        bench::TimedScan values{scanWithValues};
        bench::timeInTurns(3, {&plain, &views, &values});
        if (plain.sums.integers != views.sums.integers || plain.sums.bytes != views.sums.bytes)
            throw os::Error(QStringLiteral("The scans read different values."));
        const double plainRate = plain.best, viewRate = views.best, valueRate = values.best;
        std::printf("engine scan: %lld rows x 8 columns, every value read, best of 3 runs\n",
                    static_cast<long long>(rows));
        std::printf("  plain sqlite3_step loop:     %6.2f M rows/s\n", plainRate / 1e6);
        std::printf("  Query, values as views:      %6.2f M rows/s\n", viewRate / 1e6);
        std::printf("  Query, values as QVariant:   %6.2f M rows/s\n", valueRate / 1e6);
        std::printf("  ratio Query (views) / plain loop: %.2f (goal >= 0.95)\n",
                    viewRate / plainRate);
        std::printf("  ratio Query (QVariant) / plain loop: %.2f\n", valueRate / plainRate);
    } catch (const os::Error& e) {
        std::fprintf(stderr, "engine_scan: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
