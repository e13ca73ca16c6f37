// appserver_dialect: the DOSQL round trip of a statement in SQL Server's dialect
// (ClientSqlDialect=tsql) against the same statement in the engine's own dialect, through sconn,
// taking turns; and the translator's own time per statement, cold (parsed, resolved and
// written) and warm (found among the session's translations).
// Usage: appserver_dialect [round trips]   (default 5000)
#include "bench_server.h"
#include "engine/tsql/parser.h"
#include "engine/tsql/resolver.h"
#include "engine/tsql/sqlite_writer.h"
#include "os/ini_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

namespace {

const QString kTsql = QStringLiteral(
    "select top 10 b.id, b.name + '!', len(b.name) from t_bench b where b.id > 5 and "
    "b.amount >= 0 order by b.id");
const QString kNative =
    QStringLiteral("select b.id, b.name || '!', length(b.name) from t_bench b where b.id > 5 and "
                   "b.amount >= 0 order by b.id limit 10");

double roundTrip(halvex::HalvexClient& client, const QString& sql, int rounds) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        if (!client.call(u"DOSQL"_qs, {sql}).result.toString().isEmpty())
            throw os::Error(u"DOSQL failed: "_qs + sql);
    }
    return timer.nsecsElapsed() / 1e9 / rounds;
}

// For the sessions opened from now on.
void setDialect(const QString& value) {
    os::IniFile(os::SystemRoot::installSettingsFile())
        .write(u"Install"_qs, u"ClientSqlDialect"_qs, value);
}

tsql::Schema benchSchema() {
    tsql::Schema schema;
    schema.add({u"t_bench"_qs,
                false,
                {{u"id"_qs, tsql::SqlType::of(tsql::TypeKind::Int), true, false, true},
                 {u"name"_qs, tsql::SqlType::string(tsql::TypeKind::VarChar, 50)},
                 {u"amount"_qs, tsql::SqlType::decimal(10, 2)}}});
    return schema;
}

QStringList translate(const QString& text, const tsql::Schema& schema) {
    tsql::Batch batch = tsql::parse(text);
    QStringList out;
    for (tsql::Statement& s : batch) {
        tsql::resolve(s, schema);
        out << tsql::writeSqlite(s);
    }
    return out;
}

// Seconds per statement: translated anew each time, and looked up by its text.
std::pair<double, double> translatorTime(int rounds) {
    const tsql::Schema schema = benchSchema();
    QElapsedTimer timer;
    timer.start();
    qsizetype size = 0;
    for (int i = 0; i < rounds; ++i)
        size += translate(kTsql, schema).size();
    const double cold = timer.nsecsElapsed() / 1e9 / rounds;
    QHash<QString, QStringList> kept{{kTsql, translate(kTsql, schema)}};
    timer.restart();
    for (int i = 0; i < rounds; ++i)
        size += kept.value(kTsql).size();
    const double warm = timer.nsecsElapsed() / 1e9 / rounds;
    if (size != 2 * qsizetype(rounds))
        throw os::Error(u"The translation went wrong"_qs);
    return {cold, warm};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    return bench::guarded([rounds] {
        bench::BenchServer server;
        bench::execute(u"CREATE TABLE t_bench (id INTEGER PRIMARY KEY, name VARCHAR(50) COLLATE "
                       u"Chinese_PRC_CI_AS, amount DECIMAL(10,2));"
                       u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       u"1000) INSERT INTO t_bench SELECT i, 'name ' || i, i * 1.5 FROM n"_qs);
        setDialect(u"native"_qs);
        auto native = server.open();
        setDialect(u"tsql"_qs);
        auto translated = server.open();
        roundTrip(*native, kNative, 500); // warm-up
        roundTrip(*translated, kTsql, 500);
        double bestNative = 1e9, bestTranslated = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            bestNative = std::min(bestNative, roundTrip(*native, kNative, rounds));
            bestTranslated = std::min(bestTranslated, roundTrip(*translated, kTsql, rounds));
        }
        const auto [cold, warm] = translatorTime(rounds);
        std::printf("dialect: %d DOSQL round trips of a query of 10 rows, best of 3 turns\n",
                    rounds);
        std::printf("  engine's own dialect:       %8.1f us\n", bestNative * 1e6);
        std::printf("  SQL Server's, translated:   %8.1f us\n", bestTranslated * 1e6);
        std::printf("  ratio translated / own: %.2f (goal <= 1.10)\n", bestTranslated / bestNative);
        std::printf("  translator per statement: cold %.1f us, warm %.2f us\n", cold * 1e6,
                    warm * 1e6);
    });
}
