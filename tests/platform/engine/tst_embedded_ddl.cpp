// The embedded engine's CREATE statements in PostgreSQL's words.
#include "engine/postgres/embedded_ddl.h"

#include <QTest>

using engine::postgres::translatedNames;
using engine::postgres::translatedTable;

// Feeds CREATE statements to translatedTable() and translatedNames() and compares the results as
// exact text, so blanks count too. The table rows each cover one kind of difference between the
// two dialects, or something that must come through unchanged. The name given back beside the SQL
// has a test of its own.
class TestEmbeddedDdl : public QObject {
    Q_OBJECT

private slots:
    void tableTranslated_data() {
        QTest::addColumn<QString>("embedded");
        QTest::addColumn<QString>("postgres");
        QTest::newRow("kept as declared")
            << u"CREATE TABLE t_dept (DeptID INTEGER PRIMARY KEY, DeptCode VARCHAR(20) COLLATE "
               u"Chinese_PRC_CI_AS NOT NULL UNIQUE, ParentID INTEGER REFERENCES t_dept (DeptID), "
               u"Born DATE)"_qs
            << u"CREATE TABLE t_dept (DeptID INTEGER PRIMARY KEY, DeptCode VARCHAR(20) COLLATE "
               u"Chinese_PRC_CI_AS NOT NULL UNIQUE, ParentID INTEGER REFERENCES t_dept (DeptID), "
               u"Born DATE)"_qs;
        // PostgreSQL refuses a number as the default of a boolean column, so 0 and 1 become false
        // and true along with the type. The length in bit(1) is dropped.
        QTest::newRow("bits with their defaults")
            << u"CREATE TABLE t (a BIT NOT NULL DEFAULT 0, b bit(1) DEFAULT 1, c BIT)"_qs
            << u"CREATE TABLE t (a boolean NOT NULL DEFAULT false, b boolean DEFAULT true, c "
               u"boolean)"_qs;
        // bytea takes no length, so VARBINARY(50) loses its 50. PostgreSQL has no one-byte
        // integer, and TINYINT becomes smallint.
        QTest::newRow("times, binaries and floats")
            << u"CREATE TABLE t (a DATETIME, b BLOB, c VARBINARY(50), d REAL, e DOUBLE PRECISION, "
               u"f FLOAT(24), g TINYINT)"_qs
            << u"CREATE TABLE t (a timestamp(3), b bytea, c bytea, d double precision, e double "
               u"precision, f double precision, g smallint)"_qs;
        // Only the word in the type's place is translated. "Bit" is a column name here, and its
        // INTEGER default stays 0.
        QTest::newRow("a column named like a type")
            << u"CREATE TABLE t (Date DATETIME, Bit INTEGER DEFAULT 0)"_qs
            << u"CREATE TABLE t (Date timestamp(3), Bit INTEGER DEFAULT 0)"_qs;
        // PostgreSQL requires a type, so text is put in right after the name. The original blank
        // stays behind it, hence the two blanks before text in column b.
        QTest::newRow("a column without a type")
            << u"CREATE TABLE t (a, b NOT NULL, c)"_qs
            << u"CREATE TABLE t (a text , b  text NOT NULL, c text )"_qs;
        // Brackets and backticks become double quotes, and a double quote inside a name is
        // doubled: [a"b] turns into "a""b". AUTOINCREMENT and WITHOUT ROWID are left out.
        QTest::newRow("the embedded engine's quotes, options and AUTOINCREMENT")
            << u"CREATE TABLE [My Table] (`id` INTEGER PRIMARY KEY AUTOINCREMENT, [a\"b] TEXT) "
               u"WITHOUT ROWID"_qs
            << u"CREATE TABLE \"My Table\" (\"id\" INTEGER PRIMARY KEY , \"a\"\"b\" TEXT)"_qs;
        // 'BIT' within a text is no type, and UNIQUE or CHECK at the start of an item is no column
        // lacking one.
        QTest::newRow("table constraints and texts")
            << u"CREATE TABLE t (a VARCHAR(2) CHECK (a IN ('BIT', 'x''y')), b INT, "
               u"UNIQUE (a, b), CHECK (b > 0))"_qs
            << u"CREATE TABLE t (a VARCHAR(2) CHECK (a IN ('BIT', 'x''y')), b INT, "
               u"UNIQUE (a, b), CHECK (b > 0))"_qs;
    }

    void tableTranslated() {
        QFETCH(QString, embedded);
        QFETCH(QString, postgres);
        QCOMPARE(translatedTable(embedded).sql, postgres);
    }

    void tableNamedAsWritten_data() {
        QTest::addColumn<QString>("embedded");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"CREATE TABLE t_Param (a INT)"_qs << u"t_Param"_qs;
        // The name comes back with PostgreSQL's quotes, ready for use in further SQL. IF NOT
        // EXISTS is not taken for the name, and no blank is needed before the parenthesis.
        QTest::newRow("quoted") << u"CREATE TABLE IF NOT EXISTS [T Log](a INT)"_qs
                                << u"\"T Log\""_qs;
    }

    void tableNamedAsWritten() {
        QFETCH(QString, embedded);
        QFETCH(QString, name);
        QCOMPARE(translatedTable(embedded).name, name);
    }

    void indexNamesQuoted() {
        QCOMPARE(translatedNames(u"CREATE INDEX [ix a] ON `t` ([b], c)"_qs),
                 u"CREATE INDEX \"ix a\" ON \"t\" (\"b\", c)"_qs);
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedDdl)
#include "tst_embedded_ddl.moc"
