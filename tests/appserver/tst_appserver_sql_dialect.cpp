// Client statements in SQL Server's dialect (ClientSqlDialect=tsql) through the real server, on the
// embedded engine and (as tst_appserver_sql_dialect_postgresql) on PostgreSQL, each with the
// answer SQL Server's documentation gives: queries, functions,
// types and conversions, changes, definitions, and the errors in SQL Server's words with the
// place of the fault.
#include "dialect_client.h"

#include <QHash>
#include <QSysInfo>
#include <QTest>

namespace {

// The departments and people every case starts from, written in SQL Server's dialect.
const char* const kSeed[] = {
    "create table t_dept (DeptID int primary key, DeptCode varchar(20) not null unique, "
    "DeptName varchar(50), Memo varchar(20), Budget money, Rate decimal(10,2), "
    "Founded datetime, Active bit default 1)",
    "insert into t_dept (DeptID, DeptCode, DeptName, Budget, Rate, Founded) values "
    "(1, '01', N'总经理办公室', 1000.5, 1.25, '2001-02-03 04:05:06'), "
    "(2, '02', N'人力资源部', 200, 2.5, '2010-12-31'), "
    "(3, '03', N'财务部', 300, 0.1, '2024-03-05 13:45:06'), "
    "(4, '04', N'生产部', NULL, NULL, NULL), "
    "(5, '05', N'销售部', 500, 3, '1999-01-01'), "
    "(6, '0401', N'生产一车间', 600, 4, '2000-06-15')",
    "create table t_person (PersonID int identity(1,1) primary key, Name nvarchar(20) not null, "
    "DeptID int references t_dept (DeptID), Age int, Memo varchar(50))",
    "insert into t_person (Name, DeptID, Age) values (N'张三', 2, 5)",
    "insert into t_person (Name, DeptID, Age) values (N'李四', 2, 6)",
    "insert into t_person (Name, DeptID, Age) values ('Wang', 3, 30)",
    "insert into t_person values ('Zhao', 5, 41, null)",
};

// The cases whose answer on the engine the test runs on still differs from SQL Server's, with
// the difference, as docs/sql-dialect.md lists them: the check of the answer is expected to fail
// there.
void expectEngineDifference() {
    static const QString kChineseFirst =
        u"the embedded engine's collation sorts Chinese before Latin letters"_qs;
    static const QString kStoredBlanks =
        u"the embedded engine's collation counts the trailing blanks of a stored value"_qs;
    static const QHash<QString, QString> onPostgres = {
        {u"create table with SQL Server's types"_qs,
         u"a char column keeps its blanks, as SQL Server's does (the embedded engine's does "
         u"not)"_qs},
    };
    static const QHash<QString, QString> onEmbedded = {
        {u"texts in order: Latin before Chinese, Chinese by its reading"_qs, kChineseFirst},
        {u"least and greatest text under the collation"_qs, kChineseFirst},
        {u"distinct texts in order"_qs, kChineseFirst},
        {u"distinct top texts in order"_qs, kChineseFirst},
        {u"union of texts in order by position"_qs, kChineseFirst},
        {u"groups ordered by their greatest text"_qs, kChineseFirst},
        {u"char"_qs, u"a char column does not keep its blanks"_qs},
        {u"a char keeps its blanks as a text"_qs, u"a char column does not keep its blanks"_qs},
        {u"unique constraint of texts without regard to trailing blanks"_qs, kStoredBlanks},
    };
    const QHash<QString, QString>& differences =
        EngineFixture::onPostgres() ? onPostgres : onEmbedded;
    const auto found = differences.constFind(QString::fromUtf8(QTest::currentDataTag()));
    if (found != differences.cend())
        QEXPECT_FAIL("", qPrintable(found.value()), Continue);
}

} // namespace

class TestAppServerSqlDialect : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void select_data();
    void select();
    void functions_data();
    void functions();
    void conversions_data();
    void conversions();
    void changes_data();
    void changes();
    void definitions_data();
    void definitions();
    void systemObjects_data();
    void systemObjects();
    void errors_data();
    void errors();
    void refusedChangeStoresNothing_data();
    void refusedChangeStoresNothing();
    void errorNumbers_data();
    void errorNumbers();
    void schemaChangeOfAnotherClientIsSeen_data();
    void schemaChangeOfAnotherClientIsSeen();
    void columnLimits_data();
    void columnLimits();
    void fieldTypesFollowTheDeclaredType_data();
    void fieldTypesFollowTheDeclaredType();
    void refusedTextNeverRuns();
    void engineStatementsAreRefused_data();
    void engineStatementsAreRefused();
    void batchesRunOnEveryEngine_data();
    void batchesRunOnEveryEngine();
    void olderFunctionsAreReplaced();
    void anotherSessionsDefinitionIsSeen();
    void anotherProgramsDefinitionIsSeen_data();
    void anotherProgramsDefinitionIsSeen();
    void nativeDialectPassesTextUnchanged();

private:
    QString query(const QString& sql);
    // DOSQL's answer: "" when the statements ran, else the error's message.
    QString run(const QString& sql);

    std::unique_ptr<AppServerFixture> fx_;
    std::unique_ptr<halvex::HalvexClient> client_;
};

void TestAppServerSqlDialect::initTestCase() {
    fx_ = std::make_unique<AppServerFixture>();
    QVERIFY(fx_->isValid());
    QVERIFY(dialect_test::useDialect("tsql"));
    client_ = fx_->connect();
    QVERIFY(client_);
}

void TestAppServerSqlDialect::cleanupTestCase() {
    client_.reset();
    fx_.reset();
}

// Every case starts from the seed alone.
void TestAppServerSqlDialect::init() {
    QVERIFY(client_);
    dialect_test::dropEverything();
    for (const char* statement : kSeed)
        QCOMPARE(run(QString::fromUtf8(statement)), QString());
}

QString TestAppServerSqlDialect::query(const QString& sql) {
    return dialect_test::query(*client_, sql);
}

QString TestAppServerSqlDialect::run(const QString& sql) {
    return dialect_test::run(*client_, sql);
}

void TestAppServerSqlDialect::select_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("top") << "select top 2 DeptName from t_dept order by DeptID"
                         << u"总经理办公室;人力资源部"_qs;
    QTest::newRow("top with ties")
        << "select top 1 with ties DeptID as d, Age from t_person order by d, Age / 10"
        << "2|5;2|6";
    QTest::newRow("top with ties by position")
        << "select top 2 with ties DeptID from t_person order by 1 desc"
        << "5;3";
    QTest::newRow("top in parentheses") << "select top (1) DeptID from t_dept order by DeptID desc"
                                        << "6";
    QTest::newRow("top percent rounds up")
        << "select top 40 percent DeptID from t_dept order by DeptID"
        << "1;2;3";
    QTest::newRow("bracketed names")
        << "select [DeptName] from [dbo].[t_dept] where [DeptID] = 3" << u"财务部"_qs;
    QTest::newRow("quoted names") << "select \"DeptName\" from \"t_dept\" where \"DeptID\" = 3"
                                  << u"财务部"_qs;
    QTest::newRow("unicode literal")
        << "select Name from t_person where Name = N'张三'" << u"张三"_qs;
    QTest::newRow("comments") << "select /* a /* nested */ comment */ 1 -- to the end\n"
                              << "1";
    QTest::newRow("names whatever their case")
        << "SELECT deptname FROM T_DEPT WHERE deptid = 5" << u"销售部"_qs;
    QTest::newRow("distinct") << "select distinct DeptID from t_person order by DeptID"
                              << "2;3;5";
    QTest::newRow("inner join") << "select p.Name from t_person p join t_dept d on d.DeptID = "
                                   "p.DeptID where d.DeptCode = '03'"
                                << "Wang";
    QTest::newRow("left join and group by")
        << "select d.DeptID, count(p.PersonID) from t_dept d left outer join t_person p on "
           "p.DeptID = d.DeptID group by d.DeptID having count(p.PersonID) <> 1 order by 1"
        << "1|0;2|2;4|0;6|0";
    QTest::newRow("derived table") << "select x.n from (select count(*) as n from t_dept) as x"
                                   << "6";
    QTest::newRow("subquery in where")
        << "select DeptCode from t_dept where DeptID in (select DeptID from t_person) order by 1"
        << "02;03;05";
    QTest::newRow("correlated exists")
        << "select DeptCode from t_dept d where not exists (select * from t_person p where "
           "p.DeptID = d.DeptID) order by DeptCode"
        << "01;04;0401";
    QTest::newRow("scalar subquery") << "select (select max(Age) from t_person) + 1"
                                     << "42";
    QTest::newRow("union") << "select DeptID from t_dept where DeptID < 3 union select DeptID "
                              "from t_dept where DeptID > 5 order by DeptID"
                           << "1;2;6";
    QTest::newRow("union all keeps duplicates") << "select 1 union all select 1"
                                                << "1;1";
    QTest::newRow("order by a text alias")
        << "select lower(Name) as n from t_person where PersonID > 2 union select 'Xu' order by n"
        << "wang;Xu;zhao";
    QTest::newRow("order by alias") << "select DeptID as n from t_dept where DeptID < 3 order by "
                                       "n desc"
                                    << "2;1";
    QTest::newRow("alias = expression") << "select n = DeptID * 10 from t_dept where DeptID = 2"
                                        << "20";
    QTest::newRow("table hint") << "select count(*) from t_dept with (nolock)"
                                << "6";
    QTest::newRow("like with a class") << "select count(*) from t_dept where DeptCode like '0[1-3]'"
                                       << "3";
    QTest::newRow("like ignores case") << "select Name from t_person where Name like 'wa%'"
                                       << "Wang";
    QTest::newRow("equal ignores case") << "select count(*) from t_person where Name = 'WANG'"
                                        << "1";
    QTest::newRow("equal ignores trailing blanks")
        << "select count(*) from t_person where Name = 'Wang   '"
        << "1";
    QTest::newRow("string compared with a number is a number")
        << "select DeptName from t_dept where DeptCode = 1" << u"总经理办公室"_qs;
    QTest::newRow("between") << "select count(*) from t_dept where DeptID between 2 and 4"
                             << "3";
    QTest::newRow("case searched") << "select case when 'a' = 'A' then 1 else 0 end"
                                   << "1";
    QTest::newRow("case simple")
        << "select case DeptID when 1 then 'one' else 'other' end from t_dept where DeptID < 3 "
           "order by DeptID"
        << "one;other";
    QTest::newRow("is null") << "select count(*) from t_dept where Budget is null"
                             << "1";
    QTest::newRow("group by ordered by an aggregate")
        << "select DeptID, count(*) from t_person group by DeptID order by count(*) desc, DeptID"
        << "2|2;3|1;5|1";
    QTest::newRow("string ordering comparison")
        << "select count(*) from t_dept where DeptCode > '04'"
        << "2";
    QTest::newRow("in a list of strings")
        << "select count(*) from t_dept where DeptCode in ('01', '02 ', 'x')"
        << "2";
    QTest::newRow("between dates") << "select DeptID from t_dept where Founded between "
                                      "'2000-01-01' and '2010-12-31' order by DeptID"
                                   << "1;2;6";
    QTest::newRow("unicode like") << "select count(*) from t_dept where DeptName like N'生产%'"
                                  << "2";
    QTest::newRow("derived table with top")
        << "select x.DeptID from (select top 2 DeptID from t_dept order by DeptID desc) x order "
           "by x.DeptID"
        << "5;6";
    QTest::newRow("correlated subquery in the select list")
        << "select d.DeptID, (select count(*) from t_person p where p.DeptID = d.DeptID) from "
           "t_dept d where d.DeptID in (1, 2) order by 1"
        << "1|0;2|2";
    QTest::newRow("nested functions") << "select upper(left(Name, 2)) from t_person where "
                                         "PersonID = 3"
                                      << "WA";
    QTest::newRow("where without from") << "select 'a' where 1 = 1"
                                        << "a";
    QTest::newRow("distinct top") << "select distinct top 2 DeptID from t_person order by DeptID"
                                  << "2;3";
    QTest::newRow("case without else") << "select case when 1 = 2 then 'x' end"
                                       << "NULL";
    QTest::newRow("datetime expression against a string")
        << "select count(*) from t_dept where dateadd(year, 1, Founded) > '2011-06-01'"
        << "2";
    QTest::newRow("star of a join") << "select * from t_person p join t_dept d on d.DeptID = "
                                       "p.DeptID where p.PersonID = 3"
                                    << u"3|Wang|3|30|NULL|3|03|财务部|NULL|300|0.1|2024-03-05 "
                                       u"13:45:06|true"_qs;
    QTest::newRow("datetime column against a string")
        << "select DeptID from t_dept where Founded >= '2010-12-31' order by DeptID"
        << "2;3";
    QTest::newRow("texts in order: Latin before Chinese, Chinese by its reading")
        << "select Name from t_person order by Name" << u"Wang;Zhao;李四;张三"_qs;
    QTest::newRow("distinct texts in order")
        << "select distinct Name from t_person order by Name" << u"Wang;Zhao;李四;张三"_qs;
    QTest::newRow("distinct top texts in order")
        << "select distinct top 2 p.Name as n from t_person p order by n desc" << u"张三;李四"_qs;
    QTest::newRow("union of texts in order by position")
        << "select Name from t_person union select DeptCode from t_dept where DeptID < 3 order "
           "by 1"
        << u"01;02;Wang;Zhao;李四;张三"_qs;
    QTest::newRow("groups ordered by their greatest text")
        << "select DeptID, max(Name) from t_person group by DeptID order by max(Name)"
        << u"3|Wang;5|Zhao;2|张三"_qs;
    QTest::newRow("order by the position of a text under the collation")
        << "select case DeptID when 1 then 'B' else 'a' end + DeptCode from t_dept where DeptID "
           "< 3 order by 1"
        << "a02;B01";
    QTest::newRow("order by the position of a grouped text")
        << "select case DeptID when 1 then 'B' else 'a' end + DeptCode, count(*) from t_dept "
           "where DeptID < 3 group by case DeptID when 1 then 'B' else 'a' end + DeptCode order "
           "by 1 desc"
        << "B01|1;a02|1";
    QTest::newRow("distinct of an expression without regard to case")
        << "select lower(v) from (select distinct left(DeptName, 0) + case when DeptID < 3 then "
           "'x' else 'X' end as v from t_dept) as d"
        << "x";
    QTest::newRow("distinct of an expression and a column")
        << "select count(*) from (select distinct case when PersonID = 1 then 'ab' else 'AB' end "
           "as v, DeptID from t_person) as x"
        << "3";
    QTest::newRow("distinct of a constant and an expression")
        << "select distinct 'k', lower(Name) + 'x' from t_person where PersonID < 3 order by 2"
        << u"k|李四x;k|张三x"_qs;
    QTest::newRow("distinct of an aggregate") << "select distinct count(*) from t_person"
                                              << "4";
    QTest::newRow("union without regard to case")
        << "select count(*) from (select 'abc' as v union select 'ABC' union select 'abd') as x"
        << "2";
    QTest::newRow("union of a text and a number in order")
        << "select DeptCode, DeptID from t_dept where DeptID < 3 union select '01', 1 union "
           "select '02', 3 order by 2"
        << "01|1;02|2;02|3";
    QTest::newRow("union answers one value of each group")
        << "select upper(v) from (select 'abc' as v union select 'ABC') as x"
        << "ABC";
    QTest::newRow("union all after a union keeps its duplicates")
        << "select count(*) from (select 'a' as v union select 'A' union all select 'a') as x"
        << "2";
    QTest::newRow("union after a union all removes them")
        << "select count(*) from (select 'a' as v union all select 'A' union select 'b') as x"
        << "2";
    QTest::newRow("union of texts with a top")
        << "select count(*) from (select top 1 Name as v from t_person where PersonID = 1 union "
           "select N'张三') as x"
        << "1";
    QTest::newRow("count of distinct texts without regard to case")
        << "select count(distinct v) from (select 'a' as v union all select 'A' union all "
           "select 'b') as x"
        << "2";
    QTest::newRow("in a long list of texts")
        << u"select count(*) from t_dept where DeptCode in ('x'"_qs + u", 'y'"_qs.repeated(1500) +
               u", '03')"_qs
        << "1";
    QTest::newRow("in a subquery's texts without regard to case")
        << "select PersonID from t_person where Name in (select 'WANG' union all select 'zhao' "
           "union all select DeptCode from t_dept) and lower(Name) not in (select 'ZHAO')"
        << "3";
    QTest::newRow("nullif of texts answers the first value as it is")
        << "select nullif(Name, 'x'), nullif(Name, 'WANG') from t_person where PersonID = 3"
        << "Wang|NULL";
    QTest::newRow("nullif of blanks and an empty text")
        << "select isnull(nullif(x, ''), 'none') from (select '   ' as x) as d"
        << "none";
    QTest::newRow("least and greatest text under the collation")
        << "select min(Name), max(Name), min(DeptCode) from t_person p join t_dept d on "
           "d.DeptID = p.DeptID"
        << u"Wang|张三|02"_qs;
}

void TestAppServerSqlDialect::select() {
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    expectEngineDifference();
    QCOMPARE(query(statement), expected);
}

void TestAppServerSqlDialect::functions_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("getdate is now") << "select datediff(minute, getdate(), getdate())"
                                    << "0";
    QTest::newRow("current_timestamp") << "select datediff(day, current_timestamp, getdate())"
                                       << "0";
    QTest::newRow("dateadd day") << "select dateadd(day, 1, '2024-02-28')"
                                 << "2024-02-29 00:00:00";
    QTest::newRow("dateadd month keeps the month's end") << "select dateadd(mm, 1, '2024-01-31')"
                                                         << "2024-02-29 00:00:00";
    QTest::newRow("dateadd hour") << "select dateadd(hh, -2, '2024-03-05 01:00')"
                                  << "2024-03-04 23:00:00";
    QTest::newRow("datediff days") << "select datediff(day, '2024-03-01', '2024-03-05')"
                                   << "4";
    QTest::newRow("datediff counts year boundaries")
        << "select datediff(year, '2023-12-31', '2024-01-01')"
        << "1";
    QTest::newRow("datediff counts month boundaries")
        << "select datediff(month, '2024-01-31', '2024-02-01')"
        << "1";
    QTest::newRow("datediff counts week boundaries")
        << "select datediff(week, '2024-03-02', '2024-03-03')"
        << "1";
    QTest::newRow("datediff minutes") << "select datediff(mi, '2024-03-05 10:59:59', "
                                         "'2024-03-05 11:00:00')"
                                      << "1";
    QTest::newRow("datepart weekday") << "select datepart(dw, '2024-03-05')"
                                      << "3";
    QTest::newRow("datepart quarter") << "select datepart(qq, '2024-08-05')"
                                      << "3";
    QTest::newRow("datename month") << "select datename(month, '2024-03-05')"
                                    << "March";
    QTest::newRow("year month day") << "select year(Founded), month(Founded), day(Founded) from "
                                       "t_dept where DeptID = 1"
                                    << "2001|2|3";
    QTest::newRow("len without trailing blanks") << "select len('abc  ')"
                                                 << "3";
    QTest::newRow("len of a number") << "select len(12345)"
                                     << "5";
    QTest::newRow("datalength varchar")
        << "select datalength(DeptName) from t_dept where DeptID = 3"
        << "6";
    QTest::newRow("datalength nvarchar")
        << "select datalength(Name) from t_person where Name = 'Wang'"
        << "8";
    QTest::newRow("charindex") << "select charindex('b', 'abcb')"
                               << "2";
    QTest::newRow("charindex from") << "select charindex('b', 'abcb', 3)"
                                    << "4";
    QTest::newRow("charindex ignores case") << "select charindex('B', 'abc')"
                                            << "2";
    QTest::newRow("patindex") << "select patindex('%[0-9]%', 'ab3c')"
                              << "3";
    QTest::newRow("substring") << "select substring('abcdef', 2, 3)"
                               << "bcd";
    QTest::newRow("substring before the start") << "select substring('abcdef', 0, 2)"
                                                << "a";
    QTest::newRow("left right") << "select left('abcdef', 2) + right('abcdef', 2)"
                                << "abef";
    QTest::newRow("ltrim rtrim") << "select ltrim('  a') + rtrim('b  ') + 'c'"
                                 << "abc";
    QTest::newRow("replace ignores case") << "select replace('aBcb', 'b', 'x')"
                                          << "axcx";
    QTest::newRow("upper lower") << "select upper('abc') + lower('DEF')"
                                 << "ABCdef";
    QTest::newRow("stuff") << "select stuff('abcdef', 2, 3, 'X')"
                           << "aXef";
    QTest::newRow("replicate space") << "select replicate('ab', 3) + space(2) + '|'"
                                     << "ababab  |";
    QTest::newRow("str") << "select str(123.45, 8, 1)"
                         << "   123.5";
    QTest::newRow("isnull") << "select isnull(Budget, -1) from t_dept where DeptID = 4"
                            << "-1";
    QTest::newRow("nullif") << "select nullif(1, 1)"
                            << "NULL";
    QTest::newRow("coalesce") << "select coalesce(NULL, NULL, 3)"
                              << "3";
    QTest::newRow("isnumeric") << "select isnumeric('12.5'), isnumeric('abc')"
                               << "1|0";
    QTest::newRow("isdate") << "select isdate('2024-02-29'), isdate('2023-02-29')"
                            << "1|0";
    QTest::newRow("round") << "select round(123.456, 1), round(125, -1)"
                           << "123.5|130";
    QTest::newRow("ceiling floor") << "select ceiling(1.2), floor(-1.2)"
                                   << "2|-2";
    QTest::newRow("abs sign") << "select abs(-5), sign(-3)"
                              << "5|-1";
    QTest::newRow("power of whole numbers is whole") << "select power(2, 10)"
                                                     << "1024";
    QTest::newRow("newid") << "select len(newid())"
                           << "36";
    QTest::newRow("avg of integers is an integer")
        << "select avg(Age) from t_person where DeptID = 2"
        << "5";
    QTest::newRow("sum count min max")
        << "select sum(Age), count(Age), min(Age), max(Age) from t_person"
        << "82|4|5|41";
    QTest::newRow("count distinct") << "select count(distinct DeptID) from t_person"
                                    << "3";
}

void TestAppServerSqlDialect::functions() {
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(query(statement), expected);
}

void TestAppServerSqlDialect::conversions_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("+ of strings concatenates") << "select DeptName + '备注' from t_dept where "
                                                  "DeptID = 3"
                                               << u"财务部备注"_qs;
    QTest::newRow("cast to smalldatetime rounds to the minute")
        << "select convert(varchar(19), cast('2024-03-05 13:45:40' as smalldatetime), 120), "
           "convert(varchar(19), convert(smalldatetime, '2024-03-05 13:45:20', 120), 120)"
        << "2024-03-05 13:46:00|2024-03-05 13:45:00";
    QTest::newRow("+ of a number and a string adds") << "select 1 + '2'"
                                                     << "3";
    QTest::newRow("+ of two strings of digits") << "select '1' + '2'"
                                                << "12";
    QTest::newRow("+ with null is null") << "select 'a' + NULL"
                                         << "NULL";
    QTest::newRow("integer division") << "select 7 / 2, -7 / 2, 7 % 3"
                                      << "3|-3|1";
    QTest::newRow("decimal division") << "select 7.0 / 2"
                                      << "3.5";
    QTest::newRow("bit compared and computed as a number")
        << "select Active + 1, 'x' + cast(Active as varchar), ~Active, isnull(Active, 0) + 0 "
           "from t_dept where Active = 1 and Active <> 0 and Active in (1, 2) and DeptID = 1"
        << "2|x1|-2|1";
    QTest::newRow("cast decimal to int cuts") << "select cast(3.7 as int), cast(-3.7 as int)"
                                              << "3|-3";
    QTest::newRow("cast string to int") << "select cast(' 42 ' as int) + 1"
                                        << "43";
    QTest::newRow("cast string to datetime") << "select cast('2024-03-05 13:45:06' as datetime)"
                                             << "2024-03-05 13:45:06";
    QTest::newRow("cast with milliseconds") << "select cast('2024-03-05 13:45:06.5' as datetime)"
                                            << "2024-03-05 13:45:06.500";
    QTest::newRow("cast compact date") << "select cast('20240305' as datetime)"
                                       << "2024-03-05 00:00:00";
    QTest::newRow("convert to int and to varchar")
        << "select convert(int, '12') + 1, convert(varchar, 12) + 'x'"
        << "13|12x";
    QTest::newRow("convert a string with a style")
        << "select convert(datetime, '2024-03-05 13:45:06', 120)"
        << "2024-03-05 13:45:06";
    QTest::newRow("cast us date") << "select cast('03/05/2024' as datetime)"
                                  << "2024-03-05 00:00:00";
    QTest::newRow("convert dmy style") << "select convert(datetime, '05/03/2024', 103)"
                                       << "2024-03-05 00:00:00";
    QTest::newRow("cast to shorter varchar cuts") << "select cast('abcdef' as varchar(3))"
                                                  << "abc";
    QTest::newRow("cast int to varchar") << "select cast(42 as varchar(10)) + 'x'"
                                         << "42x";
    QTest::newRow("cast to decimal rounds") << "select cast(3.456 as decimal(5,2))"
                                            << "3.46";
    QTest::newRow("decimal column as text keeps its scale")
        << "select cast(Rate as varchar(10)) from t_dept where DeptID = 2"
        << "2.50";
    QTest::newRow("money as text") << "select cast(Budget as varchar(20)) from t_dept where "
                                      "DeptID = 1"
                                   << "1000.50";
    QTest::newRow("datetime + days") << "select Founded + 1 from t_dept where DeptID = 2"
                                     << "2011-01-01 00:00:00";
    for (const auto& [style, text] :
         std::initializer_list<std::pair<int, const char*>>{{0, "Mar  5 2024  1:45PM"},
                                                            {20, "2024-03-05 13:45:06"},
                                                            {21, "2024-03-05 13:45:06.000"},
                                                            {23, "2024-03-05"},
                                                            {101, "03/05/2024"},
                                                            {102, "2024.03.05"},
                                                            {108, "13:45:06"},
                                                            {111, "2024/03/05"},
                                                            {112, "20240305"},
                                                            {120, "2024-03-05 13:45:06"},
                                                            {121, "2024-03-05 13:45:06.000"}})
        QTest::addRow("convert style %d", style)
            << u"select convert(varchar(30), Founded, %1) from t_dept where DeptID = 3"_qs.arg(
                   style)
            << QString::fromLatin1(text);
    QTest::newRow("convert style 120 cut to a date")
        << "select convert(varchar(10), Founded, 120) from t_dept where DeptID = 3"
        << "2024-03-05";
}

void TestAppServerSqlDialect::conversions() {
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(query(statement), expected);
}

void TestAppServerSqlDialect::changes_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("update with + of strings")
        << "update t_dept set Memo = DeptName + '备注' where DeptID = 2"
        << "select Memo from t_dept where DeptID = 2" << u"人力资源部备注"_qs;
    QTest::newRow("equal ignores trailing blanks of a stored key")
        << "update t_dept set DeptCode = '01  ' where DeptID = 1"
        << "select DeptName, len(DeptCode), datalength(DeptCode) from t_dept where DeptCode = "
           "'01'"
        << u"总经理办公室|2|4"_qs;
    QTest::newRow("equal ignores trailing blanks on both sides of a join")
        << "update t_dept set DeptCode = 'ab ' where DeptID = 2; update t_person set Memo = "
           "'AB  ' where DeptID = 2"
        << "select count(*), min(d.DeptID) from t_person p join t_dept d on p.Memo = d.DeptCode"
        << "2|2";
    QTest::newRow("equal ignores trailing blanks of an expression")
        << "update t_person set Memo = 'x ' where PersonID = 1"
        << "select PersonID from t_person where Memo + '' = 'X' and Memo <> 'x  y'"
        << "1";
    QTest::newRow("not equal ignores trailing blanks")
        << "update t_person set Memo = 'x  ' where PersonID = 1"
        << "select count(*) from t_person where Memo <> 'X'"
        << "0";
    QTest::newRow("order comparisons ignore trailing blanks of a stored key")
        << "update t_dept set DeptCode = '05  ' where DeptID = 5"
        << "select (select count(*) from t_dept where DeptCode > '05'), (select count(*) from "
           "t_dept where DeptCode <= '05'), (select count(*) from t_dept where '05' < DeptCode), "
           "(select count(*) from t_dept where DeptCode >= '05'), (select count(*) from t_dept "
           "where DeptCode < '05'), (select count(*) from t_dept where DeptCode + '' > '05'), "
           "(select count(*) from t_dept where '05' >= DeptCode), (select count(*) from t_dept "
           "where DeptCode between '04' and '05'), (select count(*) from t_dept where DeptCode "
           "not between '01' and '05')"
        << "0|6|0|1|5|0|6|3|0";
    QTest::newRow("in a list and case ignore trailing blanks of a stored key")
        << "update t_dept set DeptCode = '01  ' where DeptID = 1"
        << "select (select count(*) from t_dept where DeptCode in ('01', 'X')), (select count(*) "
           "from t_dept where DeptCode not in ('01', '02 ')), (select case DeptCode when '01' "
           "then 'one' else 'other' end from t_dept where DeptID = 1), (select count(*) from "
           "t_dept where DeptCode in (select '01' union all select '02 '))"
        << "1|4|one|2";
    QTest::newRow("texts that differ in trailing blanks only are one value")
        << "update t_person set Memo = 'm' where PersonID = 1; update t_person set Memo = 'M  ' "
           "where PersonID = 2"
        << "select (select count(*) from (select Memo from t_person where Memo is not null group "
           "by Memo) as g), (select count(distinct Memo) from t_person), (select count(*) from "
           "(select Memo from t_person where PersonID = 1 union select Memo from t_person where "
           "PersonID = 2) as u), (select count(*) from (select distinct Memo from t_person where "
           "Memo is not null) as d), (select count(*) from (select distinct Memo + '' as m from "
           "t_person where Memo is not null) as e)"
        << "1|1|1|1|1";
    QTest::newRow("a char keeps its blanks as a text")
        << "create table t_c (c char(8), n nchar(4)); insert into t_c values ('ab', N'张')"
        << "select c + 'x', datalength(c), right(c, 2) + 'y', len(c), n + '|', isnull(c, '') + "
           "'z', cast(c as varchar(10)) + 'v', cast('a' as char(3)) + 'w' from t_c"
        << u"ab      x|8|  y|2|张   ||ab      z|ab      v|a  w"_qs;
    // A lone insertion may run on another connection of the server's: its identity is still the
    // session's.
    QTest::newRow("identity of the session's last insertion")
        << "insert into t_person (Name, DeptID, Age) values ('Lone', 3, 30)"
        << "select Name from t_person where PersonID = @@IDENTITY and PersonID = SCOPE_IDENTITY()"
        << "Lone";
    QTest::newRow("texts that differ in case only are one group")
        << "insert into t_person (Name, DeptID, Age) values ('WANG', 3, 31)"
        << "select upper(Name), count(*), sum(Age) from t_person group by Name having count(*) > "
           "1 order by Name"
        << "WANG|2|61";
    QTest::newRow("texts that differ in case only are one distinct value")
        << "insert into t_person (Name, DeptID, Age) values ('wang', 3, 31)"
        << "select count(*) from (select distinct p.Name, p.DeptID from t_person p) d"
        << "4";
    QTest::newRow("money keeps four decimals")
        << "update t_dept set Budget = Budget / 3 where DeptID = 2; insert into t_dept (DeptID, "
           "DeptCode, Budget) values (9, '09', 12.34567)"
        << "select Budget, Budget / 7 from t_dept where DeptID in (2, 9) order by DeptID"
        << "66.6667|9.5238;12.3457|1.7637";
    QTest::newRow("update from a join changes the joined rows only")
        << "update t_person set Memo = d.DeptCode from t_person p join t_dept d on p.DeptID = "
           "d.DeptID where d.DeptID = 2"
        << "select PersonID, isnull(Memo, '-') from t_person order by PersonID"
        << "1|02;2|02;3|-;4|-";
    QTest::newRow("update with the target's alias")
        << "update p set Memo = 'x' from t_person as p, t_dept as d where p.DeptID = d.DeptID "
           "and d.DeptCode = '05'"
        << "select PersonID from t_person where Memo = 'x'"
        << "4";
    QTest::newRow("update from another table")
        << "update t_person set Memo = t_dept.DeptName from t_dept where t_dept.DeptID = "
           "t_person.DeptID and t_person.PersonID = 3"
        << "select Memo from t_person where Memo is not null" << u"财务部"_qs;
    QTest::newRow("delete from a join deletes the joined rows only")
        << "delete t_person from t_person p inner join t_dept d on p.DeptID = d.DeptID where "
           "d.DeptCode = '02'"
        << "select PersonID from t_person order by 1"
        << "3;4";
    QTest::newRow("delete with from") << "delete from t_person where Age > 29"
                                      << "select count(*) from t_person"
                                      << "2";
    QTest::newRow("insert select") << "insert into t_person (Name, DeptID, Age) select DeptCode, "
                                      "DeptID, DeptID * 10 from t_dept where DeptID > 4"
                                   << "select Name, Age from t_person where PersonID > 4 order "
                                      "by 1"
                                   << "0401|60;05|50";
    QTest::newRow("insert takes the next identity")
        << "insert into t_person (Name) values ('New')"
        << "select PersonID from t_person where Name = 'New'"
        << "5";
    QTest::newRow("truncate restarts the identity")
        << "truncate table t_person; insert into t_person (Name) values ('First')"
        << "select PersonID, Name from t_person"
        << "1|First";
    QTest::newRow("money times a decimal")
        << "update t_dept set Budget = Budget * 1.1 where DeptID = 2"
        << "select cast(Budget as varchar(20)) from t_dept where DeptID = 2"
        << "220.00";
    QTest::newRow("insert now") << "insert into t_dept (DeptID, DeptCode, Founded) values (7, "
                                   "'07', getdate())"
                                << "select datediff(day, Founded, getdate()) from t_dept where "
                                   "DeptID = 7"
                                << "0";
    QTest::newRow("delete by a subquery")
        << "delete from t_person where DeptID in (select DeptID from t_dept where DeptCode = "
           "'02')"
        << "select count(*) from t_person"
        << "2";
    QTest::newRow("update every row") << "update t_person set Age = Age + 1"
                                      << "select sum(Age) from t_person"
                                      << "86";
    QTest::newRow("chinese text that fits its bytes")
        << u"update t_dept set Memo = '一二三四五六七八九十' where DeptID = 1"_qs
        << "select datalength(Memo) from t_dept where DeptID = 1"
        << "20";
    QTest::newRow("bit column takes 1 for any other number")
        << "update t_dept set Active = 5 where DeptID = 1"
        << "select count(*) from t_dept where Active = 1"
        << "6";
    QTest::newRow("int column cuts a decimal") << "update t_person set Age = 7.9 where PersonID = 1"
                                               << "select Age from t_person where PersonID = 1"
                                               << "7";
    QTest::newRow("decimal column rounds to its scale")
        << "update t_dept set Rate = 1.005 where DeptID = 1"
        << "select cast(Rate as varchar(10)) from t_dept where DeptID = 1"
        << "1.01";
    QTest::newRow("datetime column stores a date")
        << "update t_dept set Founded = '20240229' where DeptID = 4"
        << "select Founded from t_dept where DeptID = 4"
        << "2024-02-29 00:00:00";
}

void TestAppServerSqlDialect::changes() {
    QFETCH(QString, statement);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QCOMPARE(run(statement), QString());
    expectEngineDifference();
    QCOMPARE(query(check), expected);
}

void TestAppServerSqlDialect::definitions_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("added column with its default before NOT NULL")
        << "alter table t_dept add Extra int default 7 not null"
        << "select sum(Extra) from t_dept"
        << "42";
    QTest::newRow("create table with SQL Server's types")
        << "create table t_new (ID int identity(1,1), Code char(4), Amount smallmoney, "
           "Flag bit not null default 0, Made smalldatetime default getdate(), Note ntext, "
           "Data image, Guid uniqueidentifier, Big bigint, Small smallint, Tiny tinyint, "
           "Ratio real, F float, N numeric(8, 3), primary key (ID)); "
           "insert into t_new (Code, Amount) values ('A', 1.5)"
        << "select ID, Code, Amount, Flag, datediff(day, Made, getdate()) from t_new"
        << "1|A|1.5|false|0";
    QTest::newRow("create and drop a view")
        << "create view v_dept as select DeptID, DeptName + '!' as Name from t_dept"
        << "select Name from v_dept where DeptID = 3" << u"财务部!"_qs;
    QTest::newRow("create index") << "create unique index ix_person_name on t_person (Name desc)"
                                  << "select count(*) from t_person"
                                  << "4";
    QTest::newRow("select into makes a table of the result's types")
        << "select DeptID, DeptName + '!' as Name, Rate into t_copy from t_dept where DeptID < 3; "
           "insert into t_copy (DeptID, Name, Rate) values (9, 'x', 1.234)"
        << "select DeptID, Name, cast(Rate as varchar(10)) from t_copy order by DeptID"
        << u"1|总经理办公室!|1.25;2|人力资源部!|2.50;9|x|1.23"_qs;
    QTest::newRow("alter table add and drop columns")
        << "alter table t_person add Phone varchar(5) null, Score decimal(5,1) default 1.25; "
           "alter table t_person drop column Memo; "
           "update t_person set Phone = '12345' where PersonID = 1"
        << "select PersonID, Phone, cast(Score as varchar(10)) from t_person where PersonID < 3 "
           "order by PersonID"
        << "1|12345|1.3;2|NULL|1.3";
    QTest::newRow("drop table") << "create table t_gone (a int); drop table t_gone"
                                << "select count(*) from t_dept"
                                << "6";
}

void TestAppServerSqlDialect::definitions() {
    QFETCH(QString, statement);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QCOMPARE(run(statement), QString());
    expectEngineDifference();
    QCOMPARE(query(check), expected);
}

void TestAppServerSqlDialect::systemObjects_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sysobjects") << "select name from sysobjects where xtype = 'U' order by name"
                                << "t_dept;t_person";
    QTest::newRow("object_id") << "select count(*) from sysobjects where id = "
                                  "object_id('dbo.T_DEPT') and name = 't_dept'"
                               << "1";
    QTest::newRow("object_id of nothing") << "select object_id('t_nope')"
                                          << "NULL";
    QTest::newRow("syscolumns") << "select c.name, c.xtype, c.length, c.isnullable from "
                                   "syscolumns c join sysobjects o on o.id = c.id where o.name = "
                                   "'t_person' and c.colid in (1, 2) order by c.colid"
                                << "PersonID|56|4|0;Name|231|40|0";
    QTest::newRow("information_schema.tables")
        << "select TABLE_CATALOG, TABLE_SCHEMA, TABLE_TYPE from INFORMATION_SCHEMA.TABLES where "
           "TABLE_NAME = 'T_DEPT'"
        << "Orsel_Person|dbo|BASE TABLE";
    QTest::newRow("information_schema.columns")
        << "select COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, "
           "NUMERIC_SCALE, IS_NULLABLE from information_schema.columns where TABLE_NAME = "
           "'t_dept' and ORDINAL_POSITION in (2, 5, 6) order by ORDINAL_POSITION"
        << "DeptCode|varchar|20|NULL|NULL|NO;Budget|money|NULL|19|4|YES;"
           "Rate|decimal|NULL|10|2|YES";
    QTest::newRow("col_length")
        << "select col_length('t_dept', 'DeptName'), col_length('t_person', "
           "'Name'), col_length('t_dept', 'nope')"
        << "50|40|NULL";
    QTest::newRow("db_name") << "select db_name()"
                             << "Orsel_Person";
    // The server signs in as the database's owner, from the machine it runs on.
    QTest::newRow("user_name") << "select user_name()"
                               << "dbo";
    QTest::newRow("host_name") << "select host_name()" << QSysInfo::machineHostName();
    QTest::newRow("@@version names the dialect") << "select left(@@VERSION, 32)"
                                                 << "vevuvevod SQL Server dialect on ";
}

void TestAppServerSqlDialect::systemObjects() {
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(query(statement), expected);
}

void TestAppServerSqlDialect::errors_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message");
    QTest::newRow("divide by zero") << "select 1/0"
                                    << "Divide by zero error encountered.";
    QTest::newRow("modulo by zero") << "select 1 % 0"
                                    << "Divide by zero error encountered.";
    QTest::newRow("failed conversion of a literal")
        << "select cast('abc' as int)"
        << "Conversion failed when converting the varchar value 'abc' to data type int. (line 1, "
           "column 13)";
    QTest::newRow("failed conversion of a column")
        << "select cast(DeptName as int) from t_dept"
        << u"Conversion failed when converting the varchar value '总经理办公室' to data type int."_qs;
    QTest::newRow("string compared with a number that it is not")
        << "select count(*) from t_person where Name = 1"
        << u"Conversion failed when converting the varchar value '张三' to data type int."_qs;
    QTest::newRow("bad datetime") << "select cast('2024-13-45' as datetime)"
                                  << "Syntax error converting datetime from character string. "
                                     "(line 1, column 13)";
    QTest::newRow("value too long for its column")
        << "insert into t_dept (DeptID, DeptCode) values (99, '12345678901234567890123')"
        << "String or binary data would be truncated. (line 1, column 51)";
    QTest::newRow("value made too long for its column")
        << "update t_dept set DeptCode = DeptCode + '12345678901234567890' where DeptID = 1"
        << "String or binary data would be truncated.";
    QTest::newRow("chinese text counts two bytes a character")
        << u"update t_dept set Memo = '一二三四五六七八九十一' where DeptID = 1"_qs
        << "String or binary data would be truncated. (line 1, column 26)";
    QTest::newRow("invalid object") << "select * from t_nope"
                                    << "Invalid object name 't_nope'. (line 1, column 15)";
    QTest::newRow("invalid column") << "select DeptID, nope from t_dept"
                                    << "Invalid column name 'nope'. (line 1, column 16)";
    QTest::newRow("ambiguous column") << "select DeptID from t_dept d, t_person p"
                                      << "Ambiguous column name 'DeptID'. (line 1, column 8)";
    QTest::newRow("position on a later line") << "select 1\nfrom t_dept\nwhere nope = 1"
                                              << "Invalid column name 'nope'. (line 3, column 7)";
    QTest::newRow("incorrect syntax") << "select 1 from"
                                      << "Incorrect syntax near 'from'. (line 1, column 10)";
    // A word that starts no statement, first in a batch, names a procedure to call.
    QTest::newRow("misspelt statement")
        << "selec 1"
        << "Could not find stored procedure 'selec'. (line 1, column 1)";
    QTest::newRow("unclosed quote") << "select 'abc"
                                    << "Unclosed quotation mark after the character string 'abc'. "
                                       "(line 1, column 8)";
    QTest::newRow("unknown function") << "select nofunc(1)"
                                      << "'nofunc' is not a recognized function name. (line 1, "
                                         "column 8)";
    QTest::newRow("unknown datepart")
        << "select datediff(fortnight, getdate(), getdate())"
        << "'fortnight' is not a recognized datediff option. (line 1, column 17)";
    QTest::newRow("identity value") << "insert into t_person (PersonID, Name) values (9, 'x')"
                                    << "Cannot insert explicit value for identity column in table "
                                       "'t_person' when IDENTITY_INSERT is set to OFF. (line 1, "
                                       "column 23)";
    QTest::newRow("values that do not match the columns")
        << "insert into t_dept values (1, 2)"
        << "Insert Error: Column name or number of supplied values does not match table "
           "definition. (line 1, column 13)";
    QTest::newRow("duplicate key")
        << "insert into t_dept (DeptID, DeptCode) values (1, '99')"
        << "Violation of PRIMARY KEY constraint 'PK_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'.";
    QTest::newRow("duplicate unique value")
        << "update t_dept set DeptCode = '01' where DeptID = 2"
        << "Violation of UNIQUE KEY constraint 'UQ_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'.";
    QTest::newRow("null into a not null column")
        << "insert into t_person (Name) values (NULL)"
        << "Cannot insert the value NULL into column 'Name', table 't_person'; column does not "
           "allow nulls. INSERT fails.";
    QTest::newRow("broken reference")
        << "insert into t_person (Name, DeptID) values ('x', 77)"
        << "INSERT statement conflicted with a FOREIGN KEY constraint.";
    QTest::newRow("added column keeps its length")
        << "alter table t_person add Phone varchar(5); update t_person set Phone = '123456'"
        << "String or binary data would be truncated. (line 1, column 72)";
    QTest::newRow("added column with a default that is not a constant")
        << "alter table t_person add Made datetime default getdate()"
        << "ALTER TABLE ... ADD with a default that is not a constant is not supported by the "
           "server's SQL translation. (line 1, column 48)";
    QTest::newRow("dropped column that is not there")
        << "alter table t_person drop column Nope"
        << "ALTER TABLE DROP COLUMN failed because column 'Nope' does not exist in table "
           "'t_person'. (line 1, column 34)";
    QTest::newRow("system catalog") << "delete from sysobjects"
                                    << "Ad hoc updates to system catalogs are not allowed. (line "
                                       "1, column 13)";
    QTest::newRow("number out of its column's range")
        << "update t_person set Age = 3000000000"
        << "Arithmetic overflow error converting expression to data type int.";
    QTest::newRow("number out of its type's range")
        << "select cast(300 as tinyint)"
        << "Arithmetic overflow error converting expression to data type tinyint.";
    QTest::newRow("whole numbers' sum out of their type's range")
        << "select cast(200 as tinyint) + cast(100 as tinyint)"
        << "Arithmetic overflow error converting expression to data type tinyint.";
    QTest::newRow("whole numbers' product out of int's range")
        << "select Age * 1000000000 from t_person"
        << "Arithmetic overflow error converting expression to data type int.";
    QTest::newRow("sum of texts") << "select sum(DeptName) from t_dept"
                                  << "Operand data type varchar is invalid for sum operator. "
                                     "(line 1, column 8)";
    QTest::newRow("variable not declared") << "select @n"
                                           << "Must declare the variable '@n'. (line 1, column 8)";
    QTest::newRow("not translated: table variables")
        << "declare @t table (n int)"
        << "DECLARE of a TABLE variable is not supported by the server's SQL translation. (line "
           "1, column 12)";
    QTest::newRow("with ties without order by")
        << "select top 1 with ties DeptID from t_dept"
        << "The TOP N WITH TIES clause is not allowed without a corresponding ORDER BY clause. "
           "(line 1, column 8)";
    QTest::newRow("not translated: another collation")
        << "select DeptName collate Latin1_General_BIN from t_dept"
        << "The collation Latin1_General_BIN is not supported by the server's SQL translation. "
           "(line 1, column 17)";
}

void TestAppServerSqlDialect::errors() {
    QFETCH(QString, statement);
    QFETCH(QString, message);
    QCOMPARE(run(statement), message);
    // A provider's query fails with the same message.
    try {
        client_->fetch(QStringLiteral("dspTemp"), statement);
        QFAIL("the statement succeeded");
    } catch (const remote::RemoteError& e) {
        QCOMPARE(e.message(), message);
    }
}

void TestAppServerSqlDialect::errorNumbers_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("number");
    QTest::newRow("102 incorrect syntax") << "select 1 from" << 102;
    QTest::newRow("105 unclosed quotation") << "select 'a" << 105;
    QTest::newRow("207 invalid column") << "select nope from t_dept" << 207;
    QTest::newRow("208 invalid object") << "select * from t_nope" << 208;
    QTest::newRow("209 ambiguous column") << "select DeptID from t_dept, t_person" << 209;
    QTest::newRow("245 conversion failed") << "select cast(DeptName as int) from t_dept" << 245;
    QTest::newRow("241 datetime") << "select cast('x' as datetime)" << 241;
    QTest::newRow("515 null") << "insert into t_person (Name) values (NULL)" << 515;
    QTest::newRow("547 reference") << "insert into t_person (Name, DeptID) values ('x', 77)" << 547;
    QTest::newRow("2627 duplicate key")
        << "insert into t_dept (DeptID, DeptCode) values (1, 'x')" << 2627;
    QTest::newRow("8115 overflow") << "select cast(300 as tinyint)" << 8115;
    QTest::newRow("8134 divide by zero") << "select 1 / 0" << 8134;
    QTest::newRow("8152 truncated") << "update t_dept set DeptCode = DeptCode + "
                                       "'12345678901234567890'"
                                    << 8152;
}

// A provider's call that fails carries SQL Server's error number in the error answer.
void TestAppServerSqlDialect::errorNumbers() {
    QFETCH(QString, statement);
    QFETCH(int, number);
    try {
        client_->fetch(QStringLiteral("dspTemp"), statement);
        QFAIL("the statement succeeded");
    } catch (const remote::RemoteError& e) {
        QCOMPARE(e.failure().sqlNumber, number);
    }
}

// A value that its column's type cannot hold is refused with SQL Server's error when the
// statement runs, and the row keeps what it held.
void TestAppServerSqlDialect::refusedChangeStoresNothing_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text too long for its column")
        << "update t_dept set Memo = DeptName + DeptName where DeptID = 1"
        << "String or binary data would be truncated."
        << "select Memo from t_dept where DeptID = 1"
        << "NULL";
    QTest::newRow("decimal beyond its precision")
        << "update t_dept set Rate = Budget * 1000000 where DeptID = 1"
        << "Arithmetic overflow error converting numeric to data type numeric."
        << "select Rate from t_dept where DeptID = 1"
        << "1.25";
    QTest::newRow("date before datetime's range")
        << "update t_dept set Founded = dateadd(year, -300, Founded) where DeptID = 1"
        << "Adding a value to a 'datetime' column caused overflow."
        << "select convert(varchar(19), Founded, 120) from t_dept where DeptID = 1"
        << "2001-02-03 04:05:06";
    QTest::newRow("duplicate key of a unique index")
        << "create unique index ix_dept_name on t_dept (DeptName); insert into t_dept (DeptID, "
           "DeptCode, DeptName) values (9, '09', N'财务部')"
        << "Cannot insert duplicate key row in object 't_dept' with unique index 'ix_dept_name'."
        << "select count(*) from t_dept"
        << "6";
    QTest::newRow("unique index of texts without regard to case")
        << "create unique index ix_dept_name on t_dept (DeptName, Active desc); insert into "
           "t_dept (DeptID, DeptCode, DeptName) values (9, '09', 'Ab'); insert into t_dept "
           "(DeptID, DeptCode, DeptName) values (10, '10', 'aB')"
        << "Cannot insert duplicate key row in object 't_dept' with unique index 'ix_dept_name'."
        << "select count(*) from t_dept"
        << "7";
    QTest::newRow("unique constraint of texts without regard to case")
        << "insert into t_dept (DeptID, DeptCode) values (9, 'ab'); insert into t_dept (DeptID, "
           "DeptCode) values (10, 'AB')"
        << "Violation of UNIQUE KEY constraint 'UQ_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'."
        << "select count(*) from t_dept"
        << "7";
    QTest::newRow("unique constraint of texts without regard to trailing blanks")
        << "insert into t_dept (DeptID, DeptCode) values (9, '05 ')"
        << "Violation of UNIQUE KEY constraint 'UQ_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'."
        << "select count(*) from t_dept"
        << "6";
    QTest::newRow("key of texts without regard to case")
        << "create table t_code (Code varchar(10) primary key, Other varchar(10) unique, unique "
           "(Other), unique (Other, Code)); insert into t_code values ('a', 'x'); insert into "
           "t_code values ('A', 'y')"
        << "Violation of PRIMARY KEY constraint 'PK_t_code'. Cannot insert duplicate key in "
           "object 't_code'."
        << "select count(*) from t_code"
        << "1";
    QTest::newRow("number beyond its column's range")
        << "update t_person set Age = Age * 1000000000 where PersonID = 4"
        << "Arithmetic overflow error converting expression to data type int."
        << "select Age from t_person where PersonID = 4"
        << "41";
}

void TestAppServerSqlDialect::refusedChangeStoresNothing() {
    QFETCH(QString, statement);
    QFETCH(QString, message);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    expectEngineDifference();
    QCOMPARE(run(statement), message);
    expectEngineDifference();
    QCOMPARE(query(check), expected);
}

// A text the translator refuses runs nothing, not even its part before the fault.
// What one client changes of the schema, the next statement of another client sees: its kept
// translations are made again.
void TestAppServerSqlDialect::schemaChangeOfAnotherClientIsSeen_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("column added") << "alter table t_dept add Extra int"
                                  << "select isnull(Extra, 7) from t_dept where DeptID = 1"
                                  << "7";
    QTest::newRow("table dropped") << "drop table t_person"
                                   << "select count(*) from t_person"
                                   << "error: Invalid object name 't_person'. (line 1, column 22)";
    QTest::newRow("table made again with other types")
        << "drop table t_person; create table t_person (Name int)"
        << "select count(*) from t_person where Name = 1"
        << "0";
    QTest::newRow("view created") << "create view v_names as select Name from t_person"
                                  << "select count(*) from v_names"
                                  << "4";
}

void TestAppServerSqlDialect::schemaChangeOfAnotherClientIsSeen() {
    QFETCH(QString, change);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    // The statements, and what they read of the schema, are kept by the first client's session.
    const QString before = query(statement);
    QVERIFY(before != expected);
    auto other = fx_->connect();
    QVERIFY(other);
    QCOMPARE(other->call(QStringLiteral("DOSQL"), {change}).result.toString(), QString());
    QCOMPARE(query(statement), expected);
}

// A value at the edge of its column's type is stored; one past it fails with SQL Server's error,
// and nothing is stored.
void TestAppServerSqlDialect::columnLimits_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("answer");           // empty: stored
    const QString at = u" (line 1, column 34)"_qs; // the value's place in the statement
    const QString overflow =
        u"Arithmetic overflow error converting numeric to data type numeric."_qs + at;
    const QString truncated = u"String or binary data would be truncated."_qs + at;
    QTest::newRow("decimal at its precision") << "decimal(5,2)"
                                              << "999.99"
                                              << "";
    QTest::newRow("decimal past its precision") << "decimal(5,2)"
                                                << "1000" << overflow;
    QTest::newRow("negative decimal past its precision") << "decimal(5,2)"
                                                         << "-1000.5" << overflow;
    QTest::newRow("decimal rounded past its precision") << "decimal(5,2)"
                                                        << "999.995" << overflow;
    QTest::newRow("numeric without scale") << "numeric(3)"
                                           << "1000" << overflow;
    QTest::newRow("tinyint at its top") << "tinyint"
                                        << "255"
                                        << "";
    // A constant beyond the type has SQL Server's words for a constant (error 220).
    QTest::newRow("tinyint past its top")
        << "tinyint"
        << "256" << u"Arithmetic overflow error for data type tinyint, value = 256."_qs + at;
    QTest::newRow("tinyint below 0")
        << "tinyint"
        << "-1" << u"Arithmetic overflow error for data type tinyint, value = -1."_qs + at;
    QTest::newRow("smallint at its bottom") << "smallint"
                                            << "-32768"
                                            << "";
    QTest::newRow("smallint past its top")
        << "smallint"
        << "32768" << u"Arithmetic overflow error for data type smallint, value = 32768."_qs + at;
    QTest::newRow("smallint below int's range")
        << "smallint"
        << "-2147483649"
        << "Arithmetic overflow error converting expression to data type smallint.";
    QTest::newRow("tinyint of an expression past its top")
        << "tinyint"
        << "255 + 1"
        << "Arithmetic overflow error converting expression to data type tinyint.";
    QTest::newRow("datetime at its first day") << "datetime"
                                               << "'1753-01-01'"
                                               << "";
    QTest::newRow("datetime before its first day")
        << "datetime"
        << "'1752-12-31'"
        << u"The conversion of a char data type to a datetime data type resulted in an "
           u"out-of-range datetime value."_qs +
               at;
    QTest::newRow("datetime computed before its first day")
        << "datetime"
        << "'1752-12-' + '31'"
        << "The conversion of a char data type to a datetime data type resulted in an "
           "out-of-range datetime value.";
    QTest::newRow("smalldatetime at its last day") << "smalldatetime"
                                                   << "'2079-06-06'"
                                                   << "";
    QTest::newRow("smalldatetime past its last day")
        << "smalldatetime"
        << "'2079-06-07'"
        << u"The conversion of char data type to smalldatetime data type resulted in an "
           u"out-of-range smalldatetime value."_qs +
               at;
    QTest::newRow("smalldatetime rounded past its last day")
        << "smalldatetime"
        << "'2079-06-06 23:59:30'"
        << u"The conversion of char data type to smalldatetime data type resulted in an "
           u"out-of-range smalldatetime value."_qs +
               at;
    QTest::newRow("smalldatetime before its first day")
        << "smalldatetime"
        << "'1899-12-31 23:59'"
        << u"The conversion of char data type to smalldatetime data type resulted in an "
           u"out-of-range smalldatetime value."_qs +
               at;
    QTest::newRow("char at its length") << "char(3)"
                                        << "'abc'"
                                        << "";
    QTest::newRow("char past its length") << "char(3)"
                                          << "'abcd'" << truncated;
    QTest::newRow("nvarchar counts characters") << "nvarchar(2)"
                                                << "N'张三'"
                                                << "";
    QTest::newRow("nvarchar past its length") << "nvarchar(2)"
                                              << "N'张三丰'" << truncated;
    QTest::newRow("smalldatetime computed past its last day")
        << "smalldatetime"
        << "dateadd(year, 100, '2024-01-01')"
        << "The conversion of char data type to smalldatetime data type resulted in an "
           "out-of-range smalldatetime value.";
    QTest::newRow("varbinary computed past its length")
        << "varbinary(2)"
        << "cast(0x010203 as varbinary(10))"
        << "String or binary data would be truncated.";
    QTest::newRow("smallmoney at its top") << "smallmoney"
                                           << "214748.3647"
                                           << "";
    QTest::newRow("smallmoney past its top")
        << "smallmoney"
        << "300000"
        << u"Arithmetic overflow error converting numeric to data type smallmoney."_qs + at;
    QTest::newRow("smallmoney computed past its bottom")
        << "smallmoney"
        << "-300000 * 1"
        << "Arithmetic overflow error converting numeric to data type smallmoney.";
    QTest::newRow("money past its top")
        << "money"
        << "922337203685478"
        << u"Arithmetic overflow error converting numeric to data type money."_qs + at;
    QTest::newRow("text that is no number into money")
        << "money"
        << "'abc'"
        << u"Cannot convert a char value to money. The char value has incorrect syntax."_qs + at;
    QTest::newRow("text that is no number into bit")
        << "bit"
        << "'abc'"
        << u"Conversion failed when converting the varchar value 'abc' to data type bit."_qs + at;
    QTest::newRow("text that is no whole number into int")
        << "int"
        << "'12abc'"
        << u"Conversion failed when converting the varchar value '12abc' to data type int."_qs + at;
    QTest::newRow("a day that is not")
        << "datetime"
        << "'2024-02-30'" << u"Syntax error converting datetime from character string."_qs + at;
    QTest::newRow("text past a decimal's precision")
        << "decimal(5,2)"
        << "'1000'"
        << "Arithmetic overflow error converting numeric to data type numeric.";
    QTest::newRow("uniqueidentifier") << "uniqueidentifier"
                                      << "'6F9619FF-8B86-D011-B42D-00C04FC964FF'"
                                      << "";
    QTest::newRow("uniqueidentifier in braces") << "uniqueidentifier"
                                                << "'{6f9619ff-8b86-d011-b42d-00c04fc964ff}'"
                                                << "";
    QTest::newRow("text that is no uniqueidentifier")
        << "uniqueidentifier"
        << "'abc'"
        << u"Syntax error converting from a character string to uniqueidentifier."_qs + at;
    QTest::newRow("computed text that is no uniqueidentifier")
        << "uniqueidentifier"
        << "'6F9619FF' + '-'"
        << "Syntax error converting from a character string to uniqueidentifier.";
    QTest::newRow("varbinary at its length") << "varbinary(2)"
                                             << "0x0102"
                                             << "";
    QTest::newRow("varbinary past its length") << "varbinary(2)"
                                               << "0x010203" << truncated;
}

void TestAppServerSqlDialect::columnLimits() {
    QFETCH(QString, declared);
    QFETCH(QString, value);
    QFETCH(QString, answer);
    QCOMPARE(run(u"create table t_limits (v "_qs + declared + u")"_qs), QString());
    QCOMPARE(run(u"insert into t_limits (v) values ("_qs + value + u")"_qs), answer);
    QCOMPARE(query(QStringLiteral("select count(*) from t_limits")),
             answer.isEmpty() ? u"1"_qs : u"0"_qs);
}

void TestAppServerSqlDialect::fieldTypesFollowTheDeclaredType_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QVariant>("served");
    QTest::newRow("money") << "money"
                           << "1234.5678"
                           << "currency" << 8 << 0 << 0 << QVariant(1234.5678);
    QTest::newRow("smallmoney") << "smallmoney"
                                << "-12.5"
                                << "currency" << 8 << 0 << 0 << QVariant(-12.5);
    QTest::newRow("money rounded to four decimals")
        << "money"
        << "1.23456"
        << "currency" << 8 << 0 << 0 << QVariant(1.2346);
    QTest::newRow("whole money") << "money"
                                 << "200"
                                 << "currency" << 8 << 0 << 0 << QVariant(200.0);
    QTest::newRow("decimal") << "decimal(10,2)"
                             << "3.25"
                             << "bcd" << 8 << 10 << 2 << QVariant(3.25);
    QTest::newRow("numeric of a precision alone") << "numeric(5)"
                                                  << "42"
                                                  << "bcd" << 8 << 5 << 0 << QVariant(42.0);
    QTest::newRow("decimal without precision") << "decimal"
                                               << "7"
                                               << "bcd" << 8 << 18 << 0 << QVariant(7.0);
    QTest::newRow("bit") << "bit"
                         << "1"
                         << "boolean" << 1 << 0 << 0 << QVariant(true);
    QTest::newRow("datetime") << "datetime"
                              << "'2024-03-05 13:45:06'"
                              << "datetime" << 8 << 0 << 0 << QVariant(u"2024-03-05 13:45:06"_qs);
    QTest::newRow("smalldatetime")
        << "smalldatetime"
        << "'2024-03-05 13:45'"
        << "datetime" << 8 << 0 << 0 << QVariant(u"2024-03-05 13:45:00"_qs);
    QTest::newRow("smalldatetime rounds down to its minute")
        << "smalldatetime"
        << "'2024-03-05 13:45:29.998'"
        << "datetime" << 8 << 0 << 0 << QVariant(u"2024-03-05 13:45:00"_qs);
    QTest::newRow("smalldatetime rounds up to the next minute")
        << "smalldatetime"
        << "'2024-12-31 23:59:29.999'"
        << "datetime" << 8 << 0 << 0 << QVariant(u"2025-01-01 00:00:00"_qs);
    QTest::newRow("char") << "char(8)"
                          << "'ab'"
                          << "text" << 8 << 0 << 0 << QVariant(u"ab      "_qs);
    QTest::newRow("varchar") << "varchar(20)"
                             << "'ab'"
                             << "text" << 20 << 0 << 0 << QVariant(u"ab"_qs);
    QTest::newRow("nvarchar") << "nvarchar(30)"
                              << "N'张三'"
                              << "text" << 30 << 0 << 0 << QVariant(u"张三"_qs);
    QTest::newRow("text") << "text"
                          << "'long'"
                          << "text" << 0 << 0 << 0 << QVariant(u"long"_qs);
    QTest::newRow("int") << "int"
                         << "7"
                         << "integer" << 4 << 0 << 0 << QVariant(qint64(7));
    QTest::newRow("smallint") << "smallint"
                              << "7"
                              << "integer" << 2 << 0 << 0 << QVariant(qint64(7));
    QTest::newRow("tinyint") << "tinyint"
                             << "7"
                             << "integer" << 1 << 0 << 0 << QVariant(qint64(7));
    QTest::newRow("bigint") << "bigint"
                            << "7"
                            << "integer" << 8 << 0 << 0 << QVariant(qint64(7));
    QTest::newRow("float") << "float"
                           << "0.5"
                           << "float" << 8 << 0 << 0 << QVariant(0.5);
    QTest::newRow("uniqueidentifier in braces")
        << "uniqueidentifier"
        << "'{6f9619ff-8b86-d011-b42d-00c04fc964ff}'"
        << "text" << 36 << 0 << 0 << QVariant(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_qs);
}

// A column of the declared type, read through a provider: its field in the packet, and its
// value in the field's form.
void TestAppServerSqlDialect::fieldTypesFollowTheDeclaredType() {
    QFETCH(QString, declared);
    QFETCH(QString, value);
    QFETCH(QString, type);
    QFETCH(int, size);
    QFETCH(int, precision);
    QFETCH(int, scale);
    QFETCH(QVariant, served);
    QCOMPARE(run(u"create table t_types (v "_qs + declared + u")"_qs), QString());
    QCOMPARE(run(u"insert into t_types (v) values ("_qs + value + u")"_qs), QString());
    const remote::DataPacket packet =
        client_->fetch(QStringLiteral("dspTemp"), QStringLiteral("select v from t_types"));
    QCOMPARE(packet.fields.size(), 1);
    const remote::PacketField& field = packet.fields.front();
    QCOMPARE(remote::fieldTypeName(field.type), type);
    QCOMPARE(field.size, size);
    QCOMPARE(field.precision, precision);
    QCOMPARE(field.scale, scale);
    QCOMPARE(packet.rows.size(), 1);
    expectEngineDifference();
    QCOMPARE(packet.rows.front().front(), served);
}

void TestAppServerSqlDialect::refusedTextNeverRuns() {
    QVERIFY(!run(QStringLiteral("delete from t_person; select nofunc(1)")).isEmpty());
    QCOMPARE(query(QStringLiteral("select count(*) from t_person")), QStringLiteral("4"));
    // Nor does SQLite's own dialect, which SQL Server's does not know.
    QVERIFY(!run(QStringLiteral("delete from t_person where ifnull(Age, 0) > 0")).isEmpty());
    QVERIFY(!run(QStringLiteral("delete from t_person limit 1")).isEmpty());
    QCOMPARE(query(QStringLiteral("select count(*) from t_person")), QStringLiteral("4"));
}

// What the engine's own dialect could do past a client's reach is not SQL Server's: refused by
// the translation, with nothing run, on every way of sending text.
void TestAppServerSqlDialect::engineStatementsAreRefused_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("answer");
    // A batch's first word may name a procedure (EXEC is optional there), so how the rest of such
    // a text fails depends on how it reads as a call: any refusal at a place will do.
    QTest::newRow("pragma") << "PRAGMA foreign_keys = OFF" << QString();
    QTest::newRow("pragma after a statement")
        << "delete from t_person; PRAGMA synchronous = OFF"
        << "Incorrect syntax near 'PRAGMA'. (line 1, column 23)";
    QTest::newRow("attach") << "ATTACH DATABASE '/tmp/x.db' AS x" << QString();
    QTest::newRow("load_extension")
        << "select load_extension('x')"
        << "'load_extension' is not a recognized function name. (line 1, column 8)";
    QTest::newRow("create database")
        << "delete from t_person; CREATE DATABASE Evil"
        << "CREATE DATABASE is not supported by the server's SQL translation. (line 1, column 23)";
    QTest::newRow("backup") << "BACKUP DATABASE Orsel_Person TO DISK = 'd:\\x.dbk'"
                            << "BACKUP is not supported by the server's SQL translation. (line 1, "
                               "column 1)";
}

void TestAppServerSqlDialect::engineStatementsAreRefused() {
    QFETCH(QString, statement);
    QFETCH(QString, answer);
    if (answer.isEmpty()) {
        QVERIFY2(run(statement).contains(u"(line 1, column"_qs), qPrintable(run(statement)));
        QVERIFY(query(statement).startsWith(u"error: "_qs));
    } else {
        QCOMPARE(run(statement), answer);
        QCOMPARE(query(statement), u"error: "_qs + answer);
    }
    QCOMPARE(query(QStringLiteral("select count(*) from t_person")), QStringLiteral("4"));
}

// A table that another session makes or alters is known to this session's next statement.
void TestAppServerSqlDialect::anotherSessionsDefinitionIsSeen() {
    QCOMPARE(query(QStringLiteral("select count(*) from t_dept")), QStringLiteral("6"));
    const auto other = fx_->connect();
    QVERIFY(other);
    QCOMPARE(other
                 ->call(QStringLiteral("DOSQL"),
                        {QStringLiteral("create table t_other (a int); alter table t_dept add "
                                        "Extra int")})
                 .result.toString(),
             QString());
    QCOMPARE(query(QStringLiteral("select count(*) from t_other")), QStringLiteral("0"));
    QCOMPARE(query(QStringLiteral("select count(Extra) from t_dept")), QStringLiteral("0"));
}

// A table or column that another program makes in the database, in the engine's own dialect, is
// known to the next statement of a session that has read nothing since.
void TestAppServerSqlDialect::anotherProgramsDefinitionIsSeen_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("table made") << "CREATE TABLE t_other (a INTEGER)"
                                << "select count(*) from t_other"
                                << "0";
    QTest::newRow("column added") << "ALTER TABLE t_dept ADD COLUMN Extra INTEGER"
                                  << "select count(Extra) from t_dept"
                                  << "0";
}

void TestAppServerSqlDialect::anotherProgramsDefinitionIsSeen() {
    if (EngineFixture::onPostgres())
        QSKIP("PostgreSQL's sessions learn of such a change from the version the server keeps");
    QFETCH(QString, change);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(query(QStringLiteral("select count(*) from t_dept")), QStringLiteral("6"));
    engine::Connection other(AppServerFixture::databaseConnStr());
    other.setAdministrationAllowed(true); // for the checkpoint
    other.execute(change);
    // The log checkpointed into the data file and emptied, as a program that is done leaves it.
    other.execute(u"PRAGMA wal_checkpoint(TRUNCATE)"_qs);
    QCOMPARE(query(statement), expected);
}

void TestAppServerSqlDialect::batchesRunOnEveryEngine_data() {
    QTest::addColumn<QString>("statements");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain statements run one after another")
        << "create table t_plain (a int); insert into t_plain values (1)\n"
           "insert into t_plain values (2)"
        << "select sum(a) from t_plain"
        << "3";
    QTest::newRow("a variable") << "create table t_plain (a int) declare @a int set @a = 5 "
                                   "insert into t_plain values (@a)"
                                << "select sum(a) from t_plain"
                                << "5";
    QTest::newRow("flow of control")
        << "create table t_plain (a int) if 1 = 1 insert into t_plain values (7)"
        << "select sum(a) from t_plain"
        << "7";
}

// A text of several statements, variables or flow of control runs whole on either engine.
void TestAppServerSqlDialect::batchesRunOnEveryEngine() {
    QFETCH(QString, statements);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    const QString answer = run(statements);
    const QString rows = answer.isEmpty() ? this->query(query) : u"error: "_qs + answer;
    run(QStringLiteral("drop table t_plain"));
    QCOMPARE(rows, expected);
}

// On PostgreSQL the functions live in the database: a session finds those of an older server
// and replaces them, and the views that use them stay.
void TestAppServerSqlDialect::olderFunctionsAreReplaced() {
    if (!EngineFixture::onPostgres())
        QSKIP("the embedded engine's functions are the server's own");
    QCOMPARE(run(QStringLiteral("create view v_len as select DeptID, len(DeptCode) as n from "
                                "t_dept")),
             QString());
    engine::Connection connection(AppServerFixture::databaseConnStr());
    // Under the server's login, which owns the functions' schema.
    connection.setAdministrationAllowed(true);
    connection.execute(QStringLiteral(
        "CREATE OR REPLACE FUNCTION vevuvevod.tsql_len(v text) RETURNS integer LANGUAGE sql AS "
        "'SELECT -1'; COMMENT ON SCHEMA vevuvevod IS 'SQL Server''s functions, version 0'"));
    QCOMPARE(query(QStringLiteral("select n from v_len where DeptID = 6")), QStringLiteral("-1"));
    const auto session = fx_->connect();
    QVERIFY(session);
    QCOMPARE(dialect_test::rendered(session->fetch(
                 QStringLiteral("dspTemp"), QStringLiteral("select n, len('abc ') from v_len where "
                                                           "DeptID = 6"))),
             QStringLiteral("4|3"));
}

void TestAppServerSqlDialect::nativeDialectPassesTextUnchanged() {
    QVERIFY(dialect_test::useDialect("native"));
    auto native = fx_->connect();
    QVERIFY(native);
    const remote::DataPacket p = native->fetch(QStringLiteral("dspTemp"),
                                               QStringLiteral("select coalesce(NULL, 'x') || 'y'"));
    QCOMPARE(dialect_test::rendered(p), QStringLiteral("xy"));
}

QTEST_GUILESS_MAIN(TestAppServerSqlDialect)
#include "tst_appserver_sql_dialect.moc"
