// SQL Server's dialect without an engine: what the parser accepts and refuses (with the place of
// the fault), what the resolver finds in a schema, and SQL Server's rules for dates, numbers and
// LIKE that the engines' functions apply.
#include "engine/tsql/parser.h"
#include "engine/tsql/resolver.h"
#include "engine/tsql/sqlite_writer.h"
#include "engine/tsql/values.h"

#include <QTest>

class TestTsql : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void statementsOfOneText();
    void resolvedTypes_data();
    void resolvedTypes();
    void parseDateTime_data();
    void parseDateTime();
    void dateDiff_data();
    void dateDiff();
    void like_data();
    void like();
    void codePageLength();
};

namespace {

tsql::Schema schema() {
    using tsql::SqlType;
    using tsql::TypeKind;
    tsql::Schema s;
    s.add({u"t_dept"_qs,
           false,
           {{u"DeptID"_qs, SqlType::of(TypeKind::Int), true, false},
            {u"DeptName"_qs, SqlType::string(TypeKind::VarChar, 50)},
            {u"Budget"_qs, SqlType::of(TypeKind::Money)},
            {u"Rate"_qs, SqlType::decimal(10, 2)},
            {u"Founded"_qs, SqlType::of(TypeKind::DateTime)}}});
    return s;
}

} // namespace

void TestTsql::accepted_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("select with everything")
        << "SELECT DISTINCT TOP 10 PERCENT d.DeptID AS id, x = d.DeptName, 'lit' 'alias' "
           "FROM dbo.t_dept AS d WITH (NOLOCK) LEFT OUTER JOIN t_dept e ON e.DeptID = d.DeptID "
           "CROSS JOIN (SELECT 1 AS one) AS s WHERE d.DeptID NOT IN (1, 2) AND d.DeptName NOT "
           "LIKE '[a-c]%' ESCAPE '!' AND NOT EXISTS (SELECT * FROM t_dept) GROUP BY d.DeptID, "
           "d.DeptName HAVING COUNT(*) > 0 ORDER BY 1 DESC, d.DeptName";
    QTest::newRow("union all") << "select 1 union all select 2 union select 3 order by 1";
    QTest::newRow("old table hint") << "select * from t_dept (nolock)";
    QTest::newRow("literals") << "select N'张三', 0x1F, 1.5e-3, .5, 2., -7, NULL, [a b].[c]";
    QTest::newRow("insert select") << "insert t_dept (DeptID) select DeptID from t_dept";
    QTest::newRow("update from") << "update d set DeptName = e.DeptName from t_dept d join "
                                    "t_dept e on e.DeptID = d.DeptID";
    QTest::newRow("delete from") << "delete from d from t_dept d where d.DeptID = 1";
    QTest::newRow("create table")
        << "create table t (id int identity(1,1) not null constraint pk primary key clustered, "
           "c nvarchar(10) collate Chinese_PRC_CI_AS null default N'x', d decimal(10, 2) check "
           "(d > 0), r int references t_dept (DeptID) on delete cascade, unique nonclustered (c, "
           "d)) on [PRIMARY]";
    QTest::newRow("indexes and views")
        << "create index ix on t (c desc) drop index t.ix create view v as select 1 as a "
           "drop view v truncate table t drop table t, u";
}

void TestTsql::accepted() {
    QFETCH(QString, text);
    try {
        QVERIFY(!tsql::parse(text).empty());
    } catch (const tsql::SqlError& e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestTsql::refused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("missing from list") << "select * from" << 102 << 1 << 10;
    QTest::newRow("keyword as a name") << "select from t" << 102 << 1 << 8;
    QTest::newRow("stray token") << "select 1 )" << 102 << 1 << 10;
    QTest::newRow("unclosed string") << "select\n  'abc" << 105 << 2 << 3;
    QTest::newRow("unclosed name") << "select [abc" << 105 << 1 << 8;
    QTest::newRow("unclosed comment") << "select 1 /* and" << 102 << 1 << 10;
    QTest::newRow("character of no token") << "select 1 ? 2" << 102 << 1 << 10;
    QTest::newRow("variables") << "select 1\nDECLARE @x int" << 50000 << 2 << 1;
    QTest::newRow("procedures") << "exec sp_who" << 50000 << 1 << 1;
    QTest::newRow("select into a variable") << "select @x = 1" << 50000 << 1 << 8;
    QTest::newRow("computed column") << "create table t (a int, b as a + 1)" << 50000 << 1 << 26;
    QTest::newRow("window function") << "select count(*) over () from t" << 102 << 1 << 17;
    QTest::newRow("engine's LIMIT") << "select * from t limit 1" << 102 << 1 << 23;
}

void TestTsql::refused() {
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(int, line);
    QFETCH(int, column);
    try {
        tsql::parse(text);
        QFAIL("the text was parsed");
    } catch (const tsql::SqlError& e) {
        QCOMPARE(e.number(), number);
        QVERIFY(e.located());
        QCOMPARE(e.position().line, line);
        QCOMPARE(e.position().column, column);
    }
}

void TestTsql::statementsOfOneText() {
    QCOMPARE(tsql::parse(u"select 1; select 2 select 3 ;;"_qs).size(), size_t(3));
    QVERIFY(tsql::parse(u"  -- nothing\n/* at all */ "_qs).empty());
}

void TestTsql::resolvedTypes_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("type");
    QTest::newRow("string + string") << "DeptName + 'x'"
                                     << "varchar(51)";
    QTest::newRow("number + string") << "DeptID + '1'"
                                     << "int";
    QTest::newRow("int / int") << "DeptID / 2"
                               << "int";
    QTest::newRow("decimal * int") << "Rate * 2"
                                   << "decimal(21,2)";
    QTest::newRow("avg of int") << "avg(DeptID)"
                                << "int";
    QTest::newRow("avg of decimal") << "avg(Rate)"
                                    << "decimal(38,6)";
    QTest::newRow("sum of money") << "sum(Budget)"
                                  << "money";
    QTest::newRow("datetime + int") << "Founded + 1"
                                    << "datetime";
    QTest::newRow("cast without length") << "cast(DeptID as varchar)"
                                         << "varchar(30)";
    QTest::newRow("isnull takes the first type") << "isnull(DeptName, 1)"
                                                 << "varchar(50)";
    QTest::newRow("case takes the highest type") << "case when 1 = 1 then 1 else 2.5 end"
                                                 << "decimal(2,1)";
    QTest::newRow("len") << "len(DeptName)"
                         << "int";
}

void TestTsql::resolvedTypes() {
    QFETCH(QString, expression);
    QFETCH(QString, type);
    tsql::Batch batch = tsql::parse(u"select "_qs + expression + u" from t_dept"_qs);
    tsql::resolve(batch.front(), schema());
    const auto& select = std::get<tsql::SelectStatement>(batch.front().body);
    QCOMPARE(select.query.columnTypes.front().name(), type);
}

void TestTsql::parseDateTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("stored"); // empty: not a datetime
    QTest::newRow("iso") << "2024-03-05 13:45:06" << 0 << "2024-03-05 13:45:06";
    QTest::newRow("iso with T") << "2024-03-05T13:45:06.123" << 0 << "2024-03-05 13:45:06.123";
    QTest::newRow("compact") << "20240305" << 0 << "2024-03-05 00:00:00";
    QTest::newRow("us") << "3/5/2024 1:45PM" << 0 << "2024-03-05 13:45:00";
    QTest::newRow("british style") << "05/03/2024" << 103 << "2024-03-05 00:00:00";
    QTest::newRow("month name") << "Mar  5 2024  1:45PM" << 0 << "2024-03-05 13:45:00";
    QTest::newRow("two-digit year") << "03/05/49" << 0 << "2049-03-05 00:00:00";
    QTest::newRow("time alone") << "13:45" << 0 << "1900-01-01 13:45:00";
    QTest::newRow("milliseconds after a colon")
        << "2024-03-05 13:45:06:5" << 0 << "2024-03-05 13:45:06.005";
    QTest::newRow("empty is the base date") << "" << 0 << "1900-01-01 00:00:00";
    QTest::newRow("no such day") << "2023-02-29" << 0 << "";
    QTest::newRow("before datetime's range") << "1752-12-31" << 0 << "";
    QTest::newRow("no date") << "abc" << 0 << "";
    QTest::newRow("hour past 12 with PM") << "2024-03-05 13:00PM" << 0 << "";
}

void TestTsql::parseDateTime() {
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(QString, stored);
    const std::optional<QDateTime> value = tsql::parseDateTime(text, style);
    QCOMPARE(value ? tsql::storedDateTime(*value) : QString(), stored);
}

void TestTsql::dateDiff_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("year boundary") << "year"
                                   << "2023-12-31 23:59"
                                   << "2024-01-01" << qint64(1);
    QTest::newRow("no year boundary") << "year"
                                      << "2024-01-01"
                                      << "2024-12-31" << qint64(0);
    QTest::newRow("quarter") << "quarter"
                             << "2024-03-31"
                             << "2024-04-01" << qint64(1);
    QTest::newRow("month backwards") << "month"
                                     << "2024-03-01"
                                     << "2024-01-31" << qint64(-2);
    QTest::newRow("week: Saturday to Sunday") << "week"
                                              << "2024-03-02"
                                              << "2024-03-03" << qint64(1);
    QTest::newRow("week: Sunday to Saturday") << "week"
                                              << "2024-03-03"
                                              << "2024-03-09" << qint64(0);
    QTest::newRow("day ignores the time") << "day"
                                          << "2024-03-01 23:59"
                                          << "2024-03-02 00:01" << qint64(1);
    QTest::newRow("hour") << "hour"
                          << "2024-03-01 10:59"
                          << "2024-03-01 11:00" << qint64(1);
    QTest::newRow("second") << "second"
                            << "2024-03-01 10:00:00.999"
                            << "2024-03-01 10:00:01" << qint64(1);
}

void TestTsql::dateDiff() {
    QFETCH(QString, part);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(qint64, expected);
    QCOMPARE(tsql::dateDiff(part, *tsql::parseDateTime(from), *tsql::parseDateTime(to)),
             std::optional<qint64>(expected));
}

void TestTsql::like_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("escape");
    QTest::newRow("percent") << "abcdef"
                             << "a%f" << true << QString();
    QTest::newRow("underscore") << "abc"
                                << "a_c" << true << QString();
    QTest::newRow("case ignored") << "ABC"
                                  << "abc" << true << QString();
    QTest::newRow("range") << "b1"
                           << "[a-c][0-9]" << true << QString();
    QTest::newRow("outside the range") << "d1"
                                       << "[a-c]%" << false << QString();
    QTest::newRow("negated set") << "x"
                                 << "[^abc]" << true << QString();
    QTest::newRow("chinese") << u"生产一车间"_qs << u"生产%"_qs << true << QString();
    QTest::newRow("whole value") << "abc"
                                 << "ab" << false << QString();
    QTest::newRow("bracket without its end is itself") << "[a"
                                                       << "[a" << true << QString();
    QTest::newRow("escaped percent") << "10%"
                                     << "10!%" << true << "!";
    QTest::newRow("escaped percent is no wildcard") << "100"
                                                    << "10!%" << false << "!";
}

void TestTsql::like() {
    QFETCH(QString, value);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QFETCH(QString, escape);
    QCOMPARE(tsql::likeMatches(value, pattern, escape.isEmpty() ? QChar() : escape[0]), matches);
}

void TestTsql::codePageLength() {
    QCOMPARE(tsql::codePageLength(u"ab张三"_qs), 6);
    QCOMPARE(tsql::cutToCodePage(u"ab张三"_qs, 5), u"ab张"_qs);
}

QTEST_GUILESS_MAIN(TestTsql)
#include "tst_tsql.moc"
