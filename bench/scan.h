// The scans of the bench table that the benchmarks compare: a plain C loop over sqlite3_step
// reading every value straight from the database file (the fastest any reader of that file can
// go, so the honest reference), and the engine's Query reading the same rows.
#pragma once

#include "engine/connection.h"
#include "engine/query.h"
#include "os/error.h"

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace bench {

// Whatever a scan read, summed so that no read can be left out.
struct Checksum {
    qint64 rows = 0;
    qint64 integers = 0;
    double reals = 0;
    qint64 bytes = 0;
};

// Adds the value of column c of the row sqlite3_step stands on, read through the column's
// sqlite3_value: the column is found once, not in each sqlite3_column_* call (the fastest read).
inline void addSqliteValue(sqlite3_stmt* stmt, int c, Checksum& sum) {
    sqlite3_value* const value = sqlite3_column_value(stmt, c);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        sum.integers += sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        sum.reals += sqlite3_value_double(value);
        break;
    case SQLITE_TEXT:
        sqlite3_value_text(value);
        sum.bytes += sqlite3_value_bytes(value);
        break;
    case SQLITE_BLOB:
        sqlite3_value_blob(value);
        sum.bytes += sqlite3_value_bytes(value);
        break;
    default:
        break;
    }
}

// Every value of the table "scan" (or of another statement's rows) read with SQLite alone, as fast
// as SQLite reads: the file opened immutable (no locks, no log; the caller makes sure that
// everything is checkpointed into it and nothing writes) and without the connection's mutex (one
// thread uses it), which otherwise costs a lock on every sqlite3_column call.
inline Checksum
plainSqliteScan(const QString& dataFile,
                const QByteArray& select = QByteArrayLiteral("SELECT * FROM scan")) {
    sqlite3* db = nullptr;
    const QByteArray uri = "file:" + QFile::encodeName(dataFile) + "?immutable=1";
    const int opened =
        sqlite3_open_v2(uri.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    sqlite3_stmt* stmt = nullptr;
    if (opened != SQLITE_OK ||
        sqlite3_prepare_v2(db, select.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw os::Error(QString::fromUtf8(sqlite3_errmsg(db)));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(stmt, sqlite3_finalize);
    Checksum sum;
    const int columns = sqlite3_column_count(stmt);
    for (; sqlite3_step(stmt) == SQLITE_ROW; ++sum.rows)
        for (int c = 0; c < columns; ++c)
            addSqliteValue(stmt, c, sum);
    return sum;
}

// Reads every row of the table "scan" through engine::Query, adding each row with addRow.
template <typename AddRow> Checksum queryScan(const QString& connectionString, AddRow addRow) {
    engine::Connection connection(connectionString);
    engine::Query query(connection);
    query.setCacheSize(1000);
    query.setCommandTimeout(0);
    query.setSql(QStringLiteral("SELECT * FROM scan"));
    Checksum sum;
    for (query.open(); !query.eof(); query.next(), ++sum.rows)
        addRow(query, sum);
    return sum;
}

// The engine's fastest read: every value as a view into the engine's row.
inline Checksum queryViewScan(const QString& connectionString) {
    return queryScan(connectionString, [](const engine::Query& query, Checksum& sum) {
        const engine::Query::Row row = query.row();
        for (int c = 0; c < query.fieldCount(); ++c) {
            const engine::ValueView v = row.value(c);
            sum.integers += v.integer;
            sum.reals += v.real;
            sum.bytes += v.bytes.size();
        }
    });
}

// A scan to be timed and the best of its rates, in rows per second.
struct TimedScan {
    explicit TimedScan(std::function<Checksum()> run)
        : scan(std::move(run)) {}

    std::function<Checksum()> scan;
    double best = 0;
    Checksum sums; // of its last run
};

// Runs every scan once a round for that many rounds, the scans taking turns, so that a slow spell
// of the machine falls on all of them alike rather than on the one that ran then.
inline void timeInTurns(int rounds, std::vector<TimedScan*> scans) {
    for (int round = 0; round < rounds; ++round) {
        for (TimedScan* s : scans) {
            QElapsedTimer timer;
            timer.start();
            s->sums = s->scan();
            s->best = std::max(s->best, s->sums.rows / (timer.nsecsElapsed() / 1e9));
        }
    }
}

} // namespace bench
