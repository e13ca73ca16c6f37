// appserver_fetch: 1,000,000 rows of 8 mixed columns (integer key, bigint, real, two texts, a
// date as text, a flag, a 32-byte blob) fetched from a provider through sconn and TCP with every
// value decoded by the client, against the engine's in-process scan of the same rows.
// Usage: appserver_fetch [rows]   (default 1000000)
#include "bench_server.h"
#include "engine/query.h"
#include "remote/app_server_interface.h"
#include "remote/cbor_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace {

const QString kSelect = QStringLiteral("SELECT * FROM scan");

// Whatever a scan read, summed so that no read can be left out.
struct Checksum {
    qint64 rows = 0;
    qint64 integers = 0;
    double reals = 0;
    qint64 bytes = 0;
};

void fill(qint64 rows) {
    for (const QString& statement : bench::scanTableStatements(rows))
        bench::execute(statement);
}

Checksum scanInProcess() {
    engine::Connection connection(bench::connectionString(u"Orsel_Person"_qs));
    engine::Query query(connection);
    query.setCacheSize(1000);
    query.setCommandTimeout(0);
    query.setSql(kSelect);
    Checksum sum;
    for (query.open(); !query.eof(); query.next(), ++sum.rows) {
        for (int c = 0; c < 8; ++c) {
            const engine::ValueView v = query.view(c);
            sum.integers += v.integer;
            sum.reals += v.real;
            sum.bytes += v.bytes.size();
        }
    }
    return sum;
}

// Decodes an array of rows where the reader stands, every value of every row.
void decodeRows(remote::CborReader& reader, Checksum& sum) {
    reader.enterArray();
    while (reader.hasMore()) {
        reader.enterArray();
        while (reader.hasMore()) {
            const remote::CborItem item = reader.read();
            switch (item.type) {
            case remote::CborType::Unsigned:
                sum.integers += static_cast<qint64>(item.value);
                break;
            case remote::CborType::Negative:
                sum.integers += -1 - static_cast<qint64>(item.value);
                break;
            case remote::CborType::True: // the flag column; false adds nothing
                sum.integers += 1;
                break;
            case remote::CborType::Float:
                sum.reals += item.real;
                break;
            case remote::CborType::Text:
            case remote::CborType::Bytes:
                sum.bytes += item.bytes.size();
                break;
            default:
                break;
            }
        }
        ++sum.rows;
    }
}

Checksum fetchRemote(halvex::HalvexClient& client) {
    remote::ClientChannel& channel = client.channel();
    const quint64 id = channel.sendCall(remote::AppServerDispid::AS_GetRecords,
                                        {u"dspTemp"_qs, -1, 2, kSelect, QVariant(), QVariant()});
    Checksum sum;
    for (;;) {
        const remote::AnswerView answer = channel.nextAnswer(id);
        if (answer.type == remote::MessageType::Part) {
            remote::CborReader reader(answer.rows, channel.limits());
            decodeRows(reader, sum);
            continue;
        }
        if (answer.type != remote::MessageType::Result)
            throw os::Error(answer.failure.message);
        remote::CborReader reader(answer.result, channel.limits());
        reader.enterMap();
        while (reader.hasMore()) {
            if (reader.readTextUtf8() == "rows")
                decodeRows(reader, sum);
            else
                reader.skip();
        }
        return sum;
    }
}

// The best of two runs, in rows per second.
double rate(const std::function<Checksum()>& scan, Checksum& result) {
    double best = 0;
    for (int run = 0; run < 2; ++run) {
        QElapsedTimer timer;
        timer.start();
        result = scan();
        best = std::max(best, result.rows / (timer.nsecsElapsed() / 1e9));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    return bench::guarded([rows] {
        bench::BenchServer server;
        fill(rows);
        auto client = server.open();
        Checksum local, remote;
        const double localRate = rate(scanInProcess, local);
        const double remoteRate = rate([&client] { return fetchRemote(*client); }, remote);
        if (local.rows != remote.rows || local.integers != remote.integers ||
            local.bytes != remote.bytes)
            throw os::Error(u"The fetched rows differ from the scanned ones"_qs);
        std::printf("fetch: %lld rows x 8 columns\n", static_cast<long long>(rows));
        std::printf("  engine scan in process:         %10.0f rows/s\n", localRate);
        std::printf("  provider through sconn + TCP:   %10.0f rows/s\n", remoteRate);
        std::printf("  ratio remote / in process: %.2f (goal >= 0.50)\n", remoteRate / localRate);
    });
}
