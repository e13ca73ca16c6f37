// engine_scan: the engine's in-process scan rate over a table of 8 mixed columns (integer key,
// bigint, real, two texts, a date as text, a flag, a 32-byte blob), every value read, through the
// engine's Query and through SQLite itself in the same run, with their ratio.
// Usage: engine_scan [rows]   (default 1000000)
#include "bench_engine.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "os/error.h"
#include "os/service_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

namespace {

// Whatever a scan read, summed so that no read can be left out.
struct Checksum {
    qint64 integers = 0;
    double reals = 0;
    qint64 bytes = 0;
};

void fill(qint64 rows) {
    engine::Connection connection(bench::connectionString(u"Bench"_qs));
    connection.setCommandTimeout(0);
    for (const QString& statement : bench::scanTableStatements(rows))
        connection.execute(statement);
}

// Reads every row of the bench table through engine::Query, adding each row with addRow.
template <typename AddRow> Checksum scanThroughQuery(AddRow addRow) {
    engine::Connection connection(bench::connectionString(u"Bench"_qs));
    engine::Query query(connection);
    query.setCacheSize(1000);
    query.setCommandTimeout(0);
    query.setSql(QStringLiteral("SELECT * FROM scan"));
    Checksum sum;
    for (query.open(); !query.eof(); query.next())
        addRow(query, sum);
    return sum;
}

Checksum scanWithViews() {
    return scanThroughQuery([](const engine::Query& query, Checksum& sum) {
        for (int c = 0; c < 8; ++c) {
            const engine::ValueView v = query.view(c);
            sum.integers += v.integer;
            sum.reals += v.real;
            sum.bytes += v.bytes.size();
        }
    });
}

Checksum scanWithValues() {
    return scanThroughQuery([](const engine::Query& query, Checksum& sum) {
        for (int c = 0; c < 8; ++c) {
            const QVariant v = query.value(c);
            sum.bytes +=
                v.typeId() == QMetaType::QString ? v.toString().size() : v.toByteArray().size();
        }
    });
}

Checksum scanRaw(const QString& dataFile) {
    sqlite3* db = nullptr;
    const QByteArray uri = "file:" + QFile::encodeName(dataFile) + "?immutable=1";
    sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM scan", -1, &stmt, nullptr) != SQLITE_OK)
        throw os::Error(QString::fromUtf8(sqlite3_errmsg(db)));
    Checksum sum;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 8; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sum.integers += sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_FLOAT:
                sum.reals += sqlite3_column_double(stmt, c);
                break;
            case SQLITE_TEXT:
                sqlite3_column_text(stmt, c);
                sum.bytes += sqlite3_column_bytes(stmt, c);
                break;
            case SQLITE_BLOB:
                sqlite3_column_blob(stmt, c);
                sum.bytes += sqlite3_column_bytes(stmt, c);
                break;
            default:
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return sum;
}

// The best of three runs, in rows per second.
double rate(qint64 rows, const std::function<Checksum()>& scan, Checksum& result) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        result = scan();
        best = std::max(best, rows / (timer.nsecsElapsed() / 1e9));
    }
    return best;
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

        Checksum raw, views, values;
        const double rawRate = rate(
            rows, [&] { return scanRaw(data); }, raw);
        const double viewRate = rate(rows, scanWithViews, views);
        const double valueRate = rate(rows, scanWithValues, values);
        if (raw.integers != views.integers || raw.bytes != views.bytes)
            throw os::Error(QStringLiteral("The scans read different values."));
        std::printf("engine scan: %lld rows x 8 columns, every value read, best of 3 runs\n",
                    static_cast<long long>(rows));
        std::printf("  SQLite directly:             %6.2f M rows/s\n", rawRate / 1e6);
        std::printf("  Query, values as views:      %6.2f M rows/s  (%.2f of SQLite)\n",
                    viewRate / 1e6, viewRate / rawRate);
        std::printf("  Query, values as QVariant:   %6.2f M rows/s  (%.2f of SQLite)\n",
                    valueRate / 1e6, valueRate / rawRate);
    } catch (const os::Error& e) {
        std::fprintf(stderr, "engine_scan: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
