// Benchmark support: a fetch of every row of the scan table through the application server,
// every value of every part decoded by the client. Main thread of the benchmark.
#pragma once

#include "bench_server.h"
#include "halvex_client.h"
#include "remote/app_server_interface.h"
#include "remote/cbor_reader.h"
#include "scan.h"

namespace bench {

// Fills the table and checkpoints it into the data file, which the plain loop reads alone.
inline void fillScan(qint64 first, qint64 last) {
    if (first == 1)
        execute(scanTableStatements(last).first());
    execute(scanRowsInsert(first, last));
    execute(u"PRAGMA wal_checkpoint(TRUNCATE)"_qs);
}

namespace detail {

// Decodes an array of rows where the reader stands, every value of every row.
inline void decodeRows(remote::CborReader& reader, Checksum& sum) {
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

} // namespace detail

inline Checksum fetchRemote(halvex::HalvexClient& client,
                            const QString& select = u"SELECT * FROM scan"_qs) {
    remote::ClientChannel& channel = client.channel();
    const quint64 id = channel.sendCall(remote::AppServerDispid::AS_GetRecords,
                                        {u"dspTemp"_qs, -1, 2, select, QVariant(), QVariant()});
    Checksum sum;
    for (;;) {
        const remote::AnswerView answer = channel.nextAnswer(id);
        if (answer.type == remote::MessageType::Part) {
            remote::CborReader reader(answer.rows, channel.limits());
            detail::decodeRows(reader, sum);
            continue;
        }
        if (answer.type != remote::MessageType::Result)
            throw os::Error(answer.failure.message);
        remote::CborReader reader(answer.result, channel.limits());
        reader.enterMap();
        while (reader.hasMore()) {
            if (reader.readTextUtf8() == "rows")
                detail::decodeRows(reader, sum);
            else
                reader.skip();
        }
        return sum;
    }
}

} // namespace bench
