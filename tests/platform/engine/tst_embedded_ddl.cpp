// The embedded engine's tables, indexes and views rebuilt in SQL Server's dialect from what the
// engine keeps of them: what the translator made comes back as the client wrote it, and what only
// the engine's own dialect says is refused with the table and the column.
#include "engine/postgres/embedded_ddl.h"
#include "engine/sqlite/collation.h"
#include "engine/sqlite/tsql_functions.h"
#include "engine/tsql/script.h"

#include <QTest>

using engine::postgres::rebuiltIndexes;
using engine::postgres::rebuiltTable;
using engine::postgres::rebuiltView;

namespace {

// A database of the embedded engine in memory, made by statements in SQL Server's dialect as a
// client's are, or in the engine's own.
engine::sqlite::Database madeBy(const QString& sql, bool translated) {
    engine::sqlite::Database image(u":memory:"_qs, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    engine::sqlite::registerCollations(image.get());
    engine::sqlite::registerTsqlFunctions(image.get(), u"Orsel_Person"_qs);
    const QStringList statements =
        translated
            ? tsql::translateScript(sql, tsql::Schema(), tsql::TargetEngine::Sqlite).statements
            : QStringList{sql};
    for (const QString& statement : statements)
        image.exec(statement);
    return image;
}

} // namespace

class TestEmbeddedDdl : public QObject {
    Q_OBJECT

private slots:
    void translatedTableComesBack_data() {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("rebuilt");
        QTest::newRow("types, collation, keys, defaults and checks")
            << u"CREATE TABLE t_user (UserCode varchar(20) COLLATE Chinese_PRC_CI_AS NOT NULL "
               u"PRIMARY KEY, Pay money DEFAULT 1.5, Born datetime, IsAdmin bit NOT NULL DEFAULT "
               u"0, Sex nvarchar(2) CHECK (Sex IN ('男', '女')), Age tinyint CONSTRAINT ck_age "
               u"CHECK (Age < 150))"_qs
            << u"t_user"_qs
            << u"CREATE TABLE \"t_user\" (\"usercode\" varchar(20) COLLATE Chinese_PRC_CI_AS NOT "
               u"NULL PRIMARY KEY, \"pay\" money DEFAULT (1.5000), \"born\" datetime, "
               u"\"isadmin\" bit NOT NULL DEFAULT (CAST(0 AS bit)), \"sex\" nvarchar(2) COLLATE "
               u"Chinese_PRC_CI_AS CHECK (((rtrim(\"t_user\".\"Sex\") IN ('男', '女')))), "
               u"\"age\" tinyint CHECK ((\"t_user\".\"Age\" < 150)))"_qs;
        // The embedded engine narrows comparisons of a text column with ranges its index can
        // find; they come back as the comparisons alone.
        QTest::newRow("comparisons of texts")
            << u"CREATE TABLE t_code (Code varchar(10) CHECK (Code = 'a' OR Code > 'b' OR Code "
               u"< 'c'))"_qs
            << u"t_code"_qs
            << u"CREATE TABLE \"t_code\" (\"code\" varchar(10) COLLATE Chinese_PRC_CI_AS CHECK "
               u"(((((rtrim(\"t_code\".\"Code\") = 'a')) OR ((\"t_code\".\"Code\" > 'b') AND "
               u"(rtrim(\"t_code\".\"Code\") > 'b'))) OR ((\"t_code\".\"Code\" < 'c') OR "
               u"((rtrim(\"t_code\".\"Code\") < 'c'))))))"_qs;
        QTest::newRow("an identity with its seed, references and table constraints")
            << u"CREATE TABLE t_dept (DeptID int PRIMARY KEY, Code varchar(10));"
               u"CREATE TABLE t_Work (WorkID int IDENTITY(100, 1) PRIMARY KEY, DeptID int NOT NULL "
               u"REFERENCES t_dept (DeptID) ON DELETE CASCADE, Made datetime DEFAULT getdate(), "
               u"BillNo int, Code char(4) CHECK (Code LIKE '[A-Z]%' OR Code NOT LIKE '%!%%' ESCAPE "
               u"'!'), UNIQUE (DeptID, BillNo), CHECK (BillNo > len('x')))"_qs
            << u"t_Work"_qs
            << u"CREATE TABLE \"t_work\" (\"workid\" int IDENTITY(100, 1) PRIMARY KEY, \"deptid\" "
               u"int NOT NULL, \"made\" datetime DEFAULT (getdate()), \"billno\" int, \"code\" "
               u"char(4) "
               u"COLLATE Chinese_PRC_CI_AS CHECK (((\"t_Work\".\"Code\" LIKE '[A-Z]%') OR (NOT "
               u"(\"t_Work\".\"Code\" LIKE '%!%%' ESCAPE '!')))), UNIQUE "
               u"(\"deptid\", \"billno\"), FOREIGN KEY (\"deptid\") REFERENCES \"t_dept\" "
               u"(\"deptid\") ON DELETE CASCADE, CHECK ((\"t_Work\".\"BillNo\" > len('x'))))"_qs;
        QTest::newRow("a key of two columns")
            << u"CREATE TABLE t_pair (a int NOT NULL, [B c] varchar(5) NOT NULL, PRIMARY KEY (a, "
               u"[B c]))"_qs
            << u"t_pair"_qs
            << u"CREATE TABLE \"t_pair\" (\"a\" int NOT NULL, \"B c\" varchar(5) COLLATE "
               u"Chinese_PRC_CI_AS NOT NULL, PRIMARY KEY (\"a\", \"B c\"))"_qs;
    }

    void translatedTableComesBack() {
        QFETCH(QString, made);
        QFETCH(QString, table);
        QFETCH(QString, rebuilt);
        const QString sql = rebuiltTable(madeBy(made, true), table).sql;
        QVERIFY2(sql == rebuilt, qPrintable(sql));
    }

    void rebuiltTableTranslatesForPostgres() {
        const engine::sqlite::Database image = madeBy(
            u"CREATE TABLE t (id int IDENTITY(1,1) PRIMARY KEY, Pay money DEFAULT 0, Flag bit "
            u"DEFAULT 1, Name varchar(10) CHECK (Name <> ''))"_qs,
            true);
        const QStringList statements =
            tsql::translateScript(rebuiltTable(image, u"t"_qs).sql, tsql::Schema(),
                                  tsql::TargetEngine::Postgres)
                .statements;
        QVERIFY2(statements.contains(u"COMMENT ON COLUMN \"t\".\"pay\" IS 'tsql:money'"_qs),
                 qPrintable(statements.join(u'\n')));
        QVERIFY2(statements.contains(u"COMMENT ON COLUMN \"t\".\"flag\" IS 'tsql:bit'"_qs),
                 qPrintable(statements.join(u'\n')));
    }

    void ownDialectRefused_data() {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("message");
        QTest::newRow("a column without a type")
            << u"CREATE TABLE t_x (a INTEGER, b)"_qs << u"the column t_x.b has no type"_qs;
        QTest::newRow("a type SQL Server's dialect does not know")
            << u"CREATE TABLE t_x (a JSONB)"_qs
            << u"the column t_x.a has the type JSONB, which SQL Server's dialect does not know"_qs;
        QTest::newRow("a default of the engine's own functions")
            << u"CREATE TABLE t_x (a TEXT DEFAULT (strftime('%Y', 'now')))"_qs
            << u"'strftime' is not a recognized function name."_qs;
        QTest::newRow("a translated function with no form of SQL Server's")
            << u"CREATE TABLE t_x (a TEXT CHECK (tsql_datepart('year', a) > 2000))"_qs
            << u"a check of the table t_x is written in the embedded engine's own dialect: "
               u"tsql_datepart('year', a) > 2000"_qs;
    }

    void ownDialectRefused() {
        QFETCH(QString, made);
        QFETCH(QString, message);
        const engine::sqlite::Database image = madeBy(made, false);
        try {
            const QString sql = rebuiltTable(image, u"t_x"_qs).sql;
            tsql::translateScript(sql, tsql::Schema(), tsql::TargetEngine::Postgres);
            QFAIL(qPrintable(u"rebuilt as "_qs + sql));
        } catch (const os::Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    void nativeTypesComeBackAsSqlServers() {
        const engine::sqlite::Database image = madeBy(
            u"CREATE TABLE t_n (a INTEGER PRIMARY KEY, b TEXT NOT NULL, c REAL, d BLOB)"_qs, false);
        QCOMPARE(rebuiltTable(image, u"t_n"_qs).sql,
                 u"CREATE TABLE \"t_n\" (\"a\" int PRIMARY KEY, \"b\" varchar(max) NOT NULL, \"c\" "
                 u"float, \"d\" varbinary(max))"_qs);
    }

    // The tables of a seed from before the seed was written in SQL Server's dialect, as
    // databases of older installations hold them.
    void olderSeedMoves_data() {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("table");
        QTest::newRow("t_person")
            << u"CREATE TABLE t_dept (DeptID INTEGER PRIMARY KEY);"
               u"CREATE TABLE t_person (PersonID INTEGER PRIMARY KEY, PersonCode VARCHAR(20) "
               u"COLLATE Chinese_PRC_CI_AS NOT NULL UNIQUE, Sex VARCHAR(2) COLLATE "
               u"Chinese_PRC_CI_AS CHECK (Sex IN ('男', '女')), Birthday DATE, DeptID INTEGER "
               u"REFERENCES t_dept (DeptID), State VARCHAR(10) COLLATE Chinese_PRC_CI_AS NOT NULL "
               u"DEFAULT '在职' CHECK (State IN ('试用', '在职', '离职', '退休')))"_qs
            << u"t_person"_qs;
        QTest::newRow("t_limit")
            << u"CREATE TABLE t_user (UserCode VARCHAR(20) COLLATE Chinese_PRC_CI_AS NOT NULL "
               u"PRIMARY KEY, IsAdmin BIT NOT NULL DEFAULT 0, LastLogin DATETIME);"
               u"CREATE TABLE t_limit (LimitID INTEGER PRIMARY KEY, UserCode VARCHAR(20) COLLATE "
               u"Chinese_PRC_CI_AS NOT NULL REFERENCES t_user (UserCode) ON UPDATE CASCADE ON "
               u"DELETE CASCADE, CanView BIT NOT NULL DEFAULT 0, UNIQUE (UserCode, LimitID))"_qs
            << u"t_limit"_qs;
    }

    void olderSeedMoves() {
        QFETCH(QString, made);
        QFETCH(QString, table);
        const engine::sqlite::Database image = madeBy(made, false);
        tsql::Schema schema;
        const engine::sqlite::Statement tables(
            image.get(), u"SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid"_qs);
        while (tables.step())
            tsql::translateScript(rebuiltTable(image, tables.text(0)).sql, schema,
                                  tsql::TargetEngine::Postgres, &schema);
        QVERIFY(schema.table(table));
    }

    // The table in which the embedded engine keeps the stored procedures of clients.
    void proceduresTableMoves() {
        const engine::sqlite::Database image =
            madeBy(u"CREATE TABLE tsql_procedures (name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                   u"definition TEXT NOT NULL)"_qs,
                   false);
        const QString sql = rebuiltTable(image, u"tsql_procedures"_qs).sql;
        QCOMPARE(sql, u"CREATE TABLE \"tsql_procedures\" (\"name\" varchar(max) NOT NULL PRIMARY "
                      u"KEY, \"definition\" varchar(max) NOT NULL)"_qs);
        QVERIFY(!tsql::translateScript(sql, tsql::Schema(), tsql::TargetEngine::Postgres)
                     .statements.isEmpty());
    }

    void indexesRebuilt() {
        const engine::sqlite::Database image =
            madeBy(u"CREATE TABLE t (a int, B varchar(5)); CREATE INDEX ix_A ON t (a, B DESC);"
                   u"CREATE UNIQUE INDEX [ix b] ON t (B)"_qs,
                   true);
        QStringList indexes = rebuiltIndexes(image, u"t"_qs);
        indexes.sort();
        QCOMPARE(indexes, (QStringList{u"CREATE INDEX \"ix_a\" ON \"t\" (\"a\", \"b\" DESC)"_qs,
                                       u"CREATE UNIQUE INDEX \"ix b\" ON \"t\" (\"b\")"_qs}));
    }

    void indexOnAnExpressionRefused() {
        const engine::sqlite::Database image =
            madeBy(u"CREATE TABLE t (a TEXT); CREATE INDEX ix_x ON t (lower(a))"_qs, false);
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, rebuiltIndexes(image, u"t"_qs));
    }

    void viewRebuilt_data() {
        QTest::addColumn<QString>("made");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<bool>("refused");
        QTest::newRow("made by the translator")
            << u"CREATE TABLE t (a varchar(5)); CREATE VIEW v AS SELECT upper(a) AS u, len(a) AS "
               u"n FROM t WHERE a <> 'x'"_qs
            << true << false;
        QTest::newRow("made by the translator, comparing texts")
            << u"CREATE TABLE t (a varchar(5)); CREATE VIEW v AS SELECT a FROM t WHERE a = 'x' OR "
               u"a IN ('y', 'z') OR a >= 'w'"_qs
            << true << false;
        QTest::newRow("the engine's own")
            << u"CREATE VIEW v AS SELECT date('now') AS d"_qs << false << false;
        QTest::newRow("the engine's own with a translated function")
            << u"CREATE VIEW v AS SELECT tsql_datepart('year', 'b') AS d"_qs << false << true;
    }

    void viewRebuilt() {
        QFETCH(QString, made);
        QFETCH(bool, translated);
        QFETCH(bool, refused);
        const engine::sqlite::Database image = madeBy(made, translated);
        const engine::sqlite::Statement view(image.get(),
                                             u"SELECT sql FROM sqlite_schema WHERE name = 'v'"_qs);
        QVERIFY(view.step());
        try {
            const QString sql = rebuiltView(u"v"_qs, view.text(0));
            QVERIFY2(!refused, qPrintable(sql));
            QVERIFY2(!sql.contains(u"tsql_"_qs) && !sql.contains(u"||"_qs), qPrintable(sql));
        } catch (const engine::EngineError& e) {
            QVERIFY2(refused, qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"the view v"_qs), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedDdl)
#include "tst_embedded_ddl.moc"
