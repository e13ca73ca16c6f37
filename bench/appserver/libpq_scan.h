// The PostgreSQL reference of the fetch benchmark: the table "scan" in PostgreSQL with the same
// rows in PostgreSQL's own types, and libpq reading all of it in single-row mode, the results in
// binary form with every value decoded, the fastest way a libpq client reads such a result.
#pragma once

#include "postgres_reference.h"
#include "scan.h"

#include <cstring>
#include <endian.h>
#include <libpq-fe.h>

namespace bench {

// Makes the table "scan" in the PostgreSQL with the rows of the engine's table (the blob of 32
// bytes from a hash rather than at random).
inline void fillPostgresScan(const test_support::LocalPostgres& postgres, qint64 rows) {
    postgres.execute(
        QStringLiteral(
            "CREATE TABLE scan (id integer PRIMARY KEY, amount bigint, price double precision, "
            "name varchar(40), note text, born timestamp, active boolean, data bytea); "
            "INSERT INTO scan SELECT i, i::bigint * 1000003, i * 0.25, 'name ' || i, "
            "format('note %s of the bench table', lpad(i::text, 8, '0')), "
            "date '2000-01-01' + i % 9000, i % 2 = 1, "
            "decode(md5(i::text) || md5((-i)::text), 'hex') FROM generate_series(1, %1) i")
            .arg(rows),
        kPostgresDatabase);
    postgres.execute(u"VACUUM ANALYZE scan"_qs, kPostgresDatabase);
}

// Adds one value of a binary result by its type: numbers, flags and timestamps as integers or
// reals, texts and byte strings as their length.
inline void addPostgresValue(Oid type, const char* value, int length, Checksum& sum) {
    switch (type) {
    case 16: // boolean
        sum.integers += value[0];
        break;
    case 23: // integer
        sum.integers += static_cast<qint32>(be32toh(*reinterpret_cast<const quint32*>(value)));
        break;
    case 20:   // bigint
    case 1114: // timestamp: microseconds since 2000
        sum.integers += static_cast<qint64>(be64toh(*reinterpret_cast<const quint64*>(value)));
        break;
    case 701: { // double precision
        const quint64 bits = be64toh(*reinterpret_cast<const quint64*>(value));
        double real;
        std::memcpy(&real, &bits, sizeof real);
        sum.reals += real;
        break;
    }
    default: // text, varchar, bytea: the bytes themselves
        sum.bytes += length;
        break;
    }
}

inline Checksum libpqScan(const QByteArray& connectionInfo) {
    const std::unique_ptr<PGconn, void (*)(PGconn*)> connection(
        PQconnectdb(connectionInfo.constData()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK ||
        !PQsendQueryParams(connection.get(), "SELECT * FROM scan", 0, nullptr, nullptr, nullptr,
                           nullptr, 1) ||
        !PQsetSingleRowMode(connection.get()))
        throw os::Error(QString::fromUtf8(PQerrorMessage(connection.get())));
    Checksum sum;
    while (PGresult* raw = PQgetResult(connection.get())) {
        const std::unique_ptr<PGresult, void (*)(PGresult*)> result(raw, PQclear);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE)
            throw os::Error(QString::fromUtf8(PQresultErrorMessage(raw)));
        for (int c = 0; c < PQnfields(raw); ++c)
            if (!PQgetisnull(raw, 0, c))
                addPostgresValue(PQftype(raw, c), PQgetvalue(raw, 0, c), PQgetlength(raw, 0, c),
                                 sum);
        ++sum.rows;
    }
    return sum;
}

} // namespace bench
