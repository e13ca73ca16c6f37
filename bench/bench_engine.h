// What the benchmarks share about the engine: the login of their temporary instance and the table
// of 8 mixed columns (integer key, bigint, real, two texts, a date as text, a flag, a 32-byte blob)
// that the scan benchmarks read.
#pragma once

#include <QString>
#include <QStringList>

namespace bench {

inline const QString kPassword = QStringLiteral("Bench-Pass1");

inline QString connectionString(const QString& catalog) {
    return u"Provider=SQLOLEDB.1;Password="_qs + kPassword + u";User ID=sa;Initial Catalog="_qs +
           catalog + u";Data Source=127.0.0.1\\QUILLANPERSON"_qs;
}

// The statement that adds the rows numbered first to last to the table "scan".
inline QString scanRowsInsert(qint64 first, qint64 last) {
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE "
                          "i < %2) INSERT INTO scan SELECT i, i * 1000003, i * 0.25, 'name ' || "
                          "i, printf('note %08d of the bench table', i), "
                          "date('2000-01-01', '+' || (i % 9000) || ' days'), i % 2, "
                          "randomblob(32) FROM n")
        .arg(first)
        .arg(last);
}

// The statements that make the table "scan" with that many rows.
inline QStringList scanTableStatements(qint64 rows) {
    return {QStringLiteral("CREATE TABLE scan (id INTEGER PRIMARY KEY, amount BIGINT, price REAL, "
                           "name VARCHAR(40), note TEXT, born DATETIME, active BIT, data BLOB)"),
            scanRowsInsert(1, rows)};
}

} // namespace bench
