// Batches of SQL Server's dialect (ClientSqlDialect=tsql) through the real server on the embedded
// engine: variables, flow of control, identities, messages, options, transactions kept across
// calls and ended with the session, and the limits of a batch; each with the answer SQL Server's
// documentation gives.
#include "dialect_client.h"

#include <QTest>

namespace {

const char* const kSeed[] = {
    "create table t_dept (DeptID int primary key, DeptCode varchar(20) not null unique, "
    "DeptName nvarchar(50))",
    "insert into t_dept values (1, '01', N'总经理办公室'), (2, '02', N'人力资源部'), "
    "(3, '03', N'财务部')",
    "create table t_person (PersonID int identity(1,1) primary key, Name nvarchar(20) not null, "
    "DeptID int, Age int)",
    "insert into t_person (Name, DeptID, Age) values (N'张三', 2, 25)",
    "insert into t_person (Name, DeptID, Age) values (N'李四', 2, 31)",
    "insert into t_person (Name, DeptID, Age) values ('Wang', 3, 40)",
    "create table t_log (Code int, Note varchar(100))",
};

} // namespace

class TestAppServerSqlBatches : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void batches_data();
    void batches();
    void effects_data();
    void effects();
    void refused_data();
    void refused();
    void identities_data();
    void identities();
    void messagesComeWithTheAnswer();
    void executeRunsABatch();
    void checkIdentReports();
    void transactionSpansCalls();
    void endedSessionLeavesNothingOfItsTransaction();
    void failedCallLeavesTheTransaction_data();
    void failedCallLeavesTheTransaction();
    void runawayLoopEndsWithAnError();
    void repeatedTextsKeepTheirMeaning();
    void repeatedStatementsFollowTheirTable_data();
    void repeatedStatementsFollowTheirTable();
    void procedures_data();
    void procedures();
    void procedureOfOneClientCalledByAnother();
    void procedureComesBackWithItsDatabase();
    void temporaryTablesAreEachSessionsOwn();
    void temporaryTableOfARolledBackTransactionIsGone();
    void globalTemporaryTableEndsWithItsMaker();

private:
    QString query(const QString& sql);
    QString run(const QString& sql);

    std::unique_ptr<AppServerFixture> fx_;
    std::unique_ptr<halvex::HalvexClient> client_;
};

void TestAppServerSqlBatches::initTestCase() {
    fx_ = std::make_unique<AppServerFixture>();
    QVERIFY(fx_->isValid());
    QVERIFY(dialect_test::useDialect("tsql"));
    client_ = fx_->connect();
    QVERIFY(client_);
}

void TestAppServerSqlBatches::cleanupTestCase() {
    client_.reset();
    fx_.reset();
}

// Every case starts from the seed alone.
void TestAppServerSqlBatches::init() {
    QVERIFY(client_);
    // A case that failed inside its transaction leaves no lock for the cleaning to wait on.
    QCOMPARE(run(u"while @@trancount > 0 rollback"_qs), QString());
    dialect_test::dropEverything();
    for (const char* statement : kSeed)
        QCOMPARE(run(QString::fromUtf8(statement)), QString());
    // The session's options and temporary tables last from one batch to the next, as SQL Server
    // keeps them.
    QCOMPARE(run(u"set xact_abort off if object_id('tempdb..#t') is not null drop table #t"_qs),
             QString());
}

QString TestAppServerSqlBatches::query(const QString& sql) {
    return dialect_test::query(*client_, sql);
}

QString TestAppServerSqlBatches::run(const QString& sql) {
    return dialect_test::run(*client_, sql);
}

// Batches whose first result a provider's fetch serves.
void TestAppServerSqlBatches::batches_data() {
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("expected");
    QTest::newRow("declare and set") << "declare @n int\nset @n = 5\nselect @n + 1"
                                     << "6";
    QTest::newRow("several in one declare")
        << "declare @a int, @b varchar(10); set @a = 2; set @b = 'x'; select @b + str(@a, 2)"
        << "x 2";
    QTest::newRow("declared without a value is null") << "declare @n int select @n"
                                                      << "NULL";
    QTest::newRow("varchar without a length holds one character")
        << "declare @s varchar set @s = 'abc' select @s"
        << "a";
    QTest::newRow("value converted to the variable's type")
        << "declare @n int set @n = '42' select @n * 2"
        << "84";
    QTest::newRow("quote inside a value stays a value")
        << "declare @s varchar(20) set @s = 'O''Brien' select @s + '; drop table t_dept'"
        << "O'Brien; drop table t_dept";
    QTest::newRow("question mark and number in a string stay text")
        << "declare @s varchar(10) set @s = 'x' select '?1 \"?2\"' + @s"
        << "?1 \"?2\"x";
    QTest::newRow("variable in where")
        << "declare @d int set @d = 2 select count(*) from t_person where DeptID = @d"
        << "2";
    QTest::newRow("select assigns the last row's value")
        << "declare @name nvarchar(20) select @name = Name from t_person order by PersonID "
           "select @name"
        << "Wang";
    QTest::newRow("select of no row leaves the value")
        << "declare @name nvarchar(20) set @name = 'none' select @name = Name from t_person "
           "where 1 = 0 select @name"
        << "none";
    QTest::newRow("several variables in one select")
        << "declare @lo int, @hi int select @lo = min(Age), @hi = max(Age) from t_person "
           "select @hi - @lo"
        << "15";
    QTest::newRow("if exists") << "if exists (select * from t_dept where DeptID = 1) select 'yes' "
                                  "else select 'no'"
                               << "yes";
    QTest::newRow("if not exists") << "if not exists (select * from t_dept where DeptID = 9) "
                                      "select 'absent' else select 'present'"
                                   << "absent";
    QTest::newRow("if on a variable with begin and end")
        << "declare @n int set @n = 3\nif @n > 2\nbegin\n  set @n = @n * 10\n  select @n\nend\n"
           "else\n  select 0"
        << "30";
    QTest::newRow("else if") << "declare @n int set @n = 2 if @n = 1 select 'one' else if @n = 2 "
                                "select 'two' else select 'many'"
                             << "two";
    QTest::newRow("if with a null condition takes else")
        << "declare @n int if @n = 1 select 'then' else select 'else'"
        << "else";
    QTest::newRow("while with continue and break")
        << "declare @i int, @s int set @i = 0 set @s = 0 while @i < 10 begin set @i = @i + 1 "
           "if @i % 2 = 0 continue if @i > 7 break set @s = @s + @i end select @s"
        << "16";
    QTest::newRow("return ends the batch") << "select 1 return select 2"
                                           << "1";
    QTest::newRow("first result is served") << "select 'a' select 'b'"
                                            << "a";
    QTest::newRow("statements before the first result run")
        << "insert into t_log values (1, 'x') select count(*) from t_log"
        << "1";
    QTest::newRow("rowcount after update")
        << "update t_person set Age = Age + 1 where DeptID = 2 select @@ROWCOUNT"
        << "2";
    QTest::newRow("rowcount after a select")
        << "declare @n int select @n = PersonID from t_person select @@ROWCOUNT"
        << "3";
    QTest::newRow("rowcount after a set is one") << "declare @n int set @n = 1 select @@ROWCOUNT"
                                                 << "1";
    QTest::newRow("identity of the insertion")
        << "insert into t_person (Name) values ('New') select @@IDENTITY, SCOPE_IDENTITY()"
        << "4|4";
    QTest::newRow("error is 0 after a statement that worked")
        << "update t_dept set DeptName = DeptName select @@ERROR"
        << "0";
    QTest::newRow("trancount counts nested transactions")
        << "begin tran begin transaction outer_one declare @n int set @n = @@TRANCOUNT commit "
           "commit select @n, @@TRANCOUNT"
        << "2|0";
    QTest::newRow("options clients send are accepted")
        << "set nocount on set ansi_nulls on set quoted_identifier on set arithabort on "
           "set transaction isolation level read committed set dateformat ymd "
           "set ansi_padding, ansi_warnings on select 1"
        << "1";
    QTest::newRow("xact_abort off goes on after a failure")
        << "set xact_abort off declare @n int set @n = 1 select @n"
        << "1";
    QTest::newRow("semicolons between statements") << "declare @n int; set @n = 7; select @n;"
                                                   << "7";
    QTest::newRow("temporary table")
        << "create table #t (a int, b varchar(10)) insert into #t values (1, 'x') select a, b "
           "from #t"
        << "1|x";
    QTest::newRow("select into a temporary table")
        << "select DeptID, DeptCode into #t from t_dept where DeptID < 3 select count(*) from #t"
        << "2";
    QTest::newRow("temporary table dropped in the batch")
        << "create table #t (a int) drop table #t select count(*) from t_dept"
        << "3";
    QTest::newRow("temporary table in another schema's name")
        << "create table #t (a int) insert into #t values (4) select a from tempdb..#t"
        << "4";
    QTest::newRow("object_id of a temporary table")
        << "create table #t (a int) if object_id('tempdb..#t') is not null select 'made' else "
           "select 'none'"
        << "made";
    QTest::newRow("object_id of no temporary table")
        << "if object_id('tempdb..#t') is null select 'none' else select 'made'"
        << "none";
    QTest::newRow("no result") << "declare @n int set @n = 1"
                               << "error: CommandText does not return a result set";
}

void TestAppServerSqlBatches::batches() {
    QFETCH(QString, batch);
    QFETCH(QString, expected);
    QCOMPARE(query(batch), expected);
}

// Batches run by DOSQL, with DOSQL's answer and what they leave in t_log.
void TestAppServerSqlBatches::effects_data() {
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("logged");
    QTest::newRow("several statements") << "insert into t_log values (1, 'a')\n"
                                           "insert into t_log values (2, 'b')"
                                        << ""
                                        << "1|a;2|b";
    QTest::newRow("a failed statement does not end the batch")
        << "insert into t_dept values (1, '09', 'dup')\ninsert into t_log values (@@ERROR, 'after')"
        << "Violation of PRIMARY KEY constraint 'PK_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'."
        << "2627|after";
    QTest::newRow("a failed statement leaves the rest of its transaction")
        << "begin tran insert into t_log values (1, 'a') insert into t_dept values (1, '09', "
           "'dup') insert into t_log values (@@ERROR, 'b') commit"
        << "Violation of PRIMARY KEY constraint 'PK_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'."
        << "1|a;2627|b";
    QTest::newRow("a failed query leaves the rest of its transaction")
        << "begin tran insert into t_log values (1, 'a') select 1 / 0 insert into t_log values "
           "(2, 'b') commit"
        << "Divide by zero error encountered."
        << "1|a;2|b";
    QTest::newRow("xact_abort ends the batch and its transaction")
        << "set xact_abort on begin tran insert into t_log values (1, 'in') insert into t_dept "
           "values (1, '09', 'dup') insert into t_log values (2, 'never')"
        << "Violation of PRIMARY KEY constraint 'PK_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'."
        << "";
    QTest::newRow("rollback undoes the transaction")
        << "begin tran insert into t_log values (1, 'gone') rollback insert into t_log values "
           "(2, 'kept')"
        << ""
        << "2|kept";
    QTest::newRow("rollback to a savepoint")
        << "begin tran insert into t_log values (1, 'kept') save tran s1 insert into t_log values "
           "(2, 'gone') rollback tran s1 commit"
        << ""
        << "1|kept";
    QTest::newRow("rollback of the named transaction")
        << "begin tran t1 insert into t_log values (1, 'gone') rollback tran t1"
        << ""
        << "";
    QTest::newRow("error handling with @@ERROR")
        << "begin tran insert into t_dept values (2, '10', 'dup') if @@ERROR <> 0 begin "
           "rollback insert into t_log values (0, 'rolled back') end else commit"
        << "Violation of PRIMARY KEY constraint 'PK_t_dept'. Cannot insert duplicate key in "
           "object 't_dept'."
        << "0|rolled back";
    QTest::newRow("raiserror fills its arguments")
        << "raiserror('Dept %s has %d people, %5.1s|%-3d|', 16, 1, 'HR', 2, 'abc', 7)"
        << "Dept HR has 2 people,     a|7  |"
        << "";
    QTest::newRow("raiserror does not end the batch")
        << "raiserror('first', 11, 1) insert into t_log values (@@ERROR, 'after')"
        << "first"
        << "50000|after";
    QTest::newRow("commit without a transaction")
        << "commit"
        << "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."
        << "";
    QTest::newRow("rollback without a transaction")
        << "rollback"
        << "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."
        << "";
    QTest::newRow("rollback to an unknown savepoint")
        << "begin tran rollback tran nowhere rollback"
        << "Cannot roll back nowhere. No transaction or savepoint of that name was found."
        << "";
    QTest::newRow("identity_insert on takes the given identity")
        << "set identity_insert t_person on insert into t_person (PersonID, Name) values (10, "
           "'Ten') set identity_insert t_person off insert into t_person (Name) values ('Next') "
           "insert into t_log select PersonID, Name from t_person where PersonID >= 10"
        << ""
        << "10|Ten;11|Next";
    QTest::newRow("identity value refused with identity_insert off")
        << "insert into t_person (PersonID, Name) values (10, 'Ten')"
        << "Cannot insert explicit value for identity column in table 't_person' when "
           "IDENTITY_INSERT is set to OFF. (line 1, column 23)"
        << "";
    QTest::newRow("identity_insert needs a column list")
        << "set identity_insert t_person on insert into t_person values (10, 'Ten', 1, 1)"
        << "An explicit value for the identity column in table 't_person' can only be specified "
           "when a column list is used and IDENTITY_INSERT is ON. (line 1, column 45)"
        << "";
    QTest::newRow("a conversion that fails ends the batch")
        << "declare @n int set @n = 'abc' insert into t_log values (1, 'never')"
        << "Conversion failed when converting the varchar value 'abc' to data type int. (line 1, "
           "column 25)"
        << "";
    QTest::newRow("an unknown table ends the batch")
        << "insert into t_log values (1, 'before') select * from t_none insert into t_log "
           "values (2, 'never')"
        << "Invalid object name 't_none'. (line 1, column 54)"
        << "1|before";
    QTest::newRow("a table made in the batch is used after it")
        << "create table t_new (a int) insert into t_new values (5) insert into t_log select a, "
           "'new' from t_new"
        << ""
        << "5|new";
}

void TestAppServerSqlBatches::effects() {
    QFETCH(QString, batch);
    QFETCH(QString, answer);
    QFETCH(QString, logged);
    QCOMPARE(run(batch), answer);
    QCOMPARE(query(u"select Code, Note from t_log order by Code"_qs), logged);
    QCOMPARE(query(u"select @@TRANCOUNT"_qs), u"0"_qs);
}

// What a batch cannot hold is refused before any of it runs.
void TestAppServerSqlBatches::refused_data() {
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("answer");
    QTest::newRow("go") << "insert into t_log values (1, 'never')\nGO\nselect 1"
                        << "Incorrect syntax near 'GO': GO ends a batch in client tools and is "
                           "not a statement; send each batch on its own. (line 2, column 1)";
    QTest::newRow("variable used before its declaration")
        << "insert into t_log values (1, 'never') set @n = 1 declare @n int"
        << "Must declare the variable '@n'. (line 1, column 43)";
    QTest::newRow("variable declared twice")
        << "declare @n int insert into t_log values (1, 'never') declare @n int"
        << "The variable name '@n' has already been declared. Variable names must be unique "
           "within a query batch or stored procedure. (line 1, column 62)";
    QTest::newRow("fault of syntax in a later statement")
        << "insert into t_log values (1, 'never') if select 1"
        << "Incorrect syntax near 'select'. (line 1, column 42)";
    QTest::newRow("option that would change answers")
        << "set ansi_nulls off insert into t_log values (1, 'never')"
        << "SET ANSI_NULLS OFF is not supported by the server's SQL translation. (line 1, column "
           "1)";
    QTest::newRow("dateformat that reads dates otherwise")
        << "set dateformat dmy"
        << "SET DATEFORMAT DMY is not supported by the server's SQL translation. (line 1, column "
           "1)";
    QTest::newRow("more statements than a batch holds")
        << u"insert into t_log values (1, 'never')\n"_qs + u"set nocount on\n"_qs.repeated(1000)
        << "The batch holds more than 1000 statements, or steps nested more than 32 deep: send "
           "it in smaller batches. (line 1001, column 1)";
    QTest::newRow("nested deeper than a batch may")
        << u"insert into t_log values (1, 'never') "_qs + u"if 1 = 1 "_qs.repeated(32) +
               u"set nocount on"_qs
        << "The batch holds more than 1000 statements, or steps nested more than 32 deep: send "
           "it in smaller batches. (line 1, column 327)";
    QTest::newRow("table variable")
        << "declare @t table (a int)"
        << "DECLARE of a TABLE variable is not supported by the server's SQL translation. (line "
           "1, column 12)";
}

void TestAppServerSqlBatches::refused() {
    QFETCH(QString, batch);
    QFETCH(QString, answer);
    QCOMPARE(run(batch), answer);
    QCOMPARE(query(u"select count(*) from t_log"_qs), u"0"_qs);
}

void TestAppServerSqlBatches::identities_data() {
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("expected");
    QTest::newRow("identity from its seed")
        << "create table t_seq (id int identity(100, 1) primary key, a int) insert into t_seq (a) "
           "values (1) insert into t_seq (a) values (2) select id from t_seq order by id"
        << "100;101";
    QTest::newRow("truncate starts again from the seed")
        << "create table t_seq (id int identity(100, 1) primary key, a int) insert into t_seq (a) "
           "values (1) truncate table t_seq insert into t_seq (a) values (2) select id from t_seq"
        << "100";
    QTest::newRow("truncate starts again from 1")
        << "truncate table t_person insert into t_person (Name) values ('A') select PersonID "
           "from t_person"
        << "1";
    QTest::newRow("delete keeps counting")
        << "delete from t_person insert into t_person (Name) values ('A') select PersonID from "
           "t_person"
        << "4";
    QTest::newRow("reseed") << "dbcc checkident('t_person', reseed, 20) insert into t_person "
                               "(Name) values ('A') select max(PersonID) from t_person"
                            << "21";
    QTest::newRow("reseed of a truncated table")
        << "truncate table t_person dbcc checkident(t_person, reseed, 20) insert into t_person "
           "(Name) values ('A') select PersonID from t_person"
        << "20";
    QTest::newRow("reseed from a variable")
        << "declare @n int set @n = 50 dbcc checkident('dbo.t_person', reseed, @n) with "
           "no_infomsgs insert into t_person (Name) values ('A') select SCOPE_IDENTITY()"
        << "51";
    QTest::newRow("ident_current") << "select ident_current('t_person')"
                                   << "3";
    QTest::newRow("ident_current after an insertion")
        << "insert into t_person (Name) values ('A') select ident_current('t_person'), @@IDENTITY"
        << "4|4";
    QTest::newRow("identity given under identity_insert")
        << "set identity_insert t_person on insert into t_person (PersonID, Name) values (10, "
           "'Ten') set identity_insert t_person off select @@IDENTITY, ident_current('t_person')"
        << "10|10";
    QTest::newRow("identity given below the current one")
        << "set identity_insert t_person on insert into t_person (PersonID, Name) values (0, "
           "'Zero') set identity_insert t_person off insert into t_person (Name) values ('A') "
           "select @@IDENTITY"
        << "4";
    // A temporary table's, by its name and in tempdb.
    QTest::newRow("IDENT_CURRENT of a temporary table")
        << "create table #t (id int identity(1,1) primary key, a int) insert into #t (a) values "
           "(5) insert into #t (a) values (6) select ident_current('#t'), "
           "ident_current('tempdb..#t')"
        << "2|2";
    QTest::newRow("IDENT_CURRENT of a table while a temporary table has an identity")
        << "create table #t (id int identity(1,1) primary key, a int) insert into #t (a) values "
           "(5) insert into #t (a) values (6) select ident_current('t_person'), "
           "ident_current('[t_person]'), ident_current('#t')"
        << "3|3|2";
    QTest::newRow("RESEED of a table while a temporary table has an identity")
        << "create table #t (id int identity(1,1) primary key, a int) insert into #t (a) values "
           "(5) dbcc checkident(t_person, reseed, 10) insert into t_person (Name) values ('A') "
           "select max(PersonID), ident_current('#t') from t_person"
        << "11|1";
    // PostgreSQL's sequences count from any seed by any step; the embedded engine's identity
    // from 1 on by 1.
    QTest::newRow("seed below 1")
        << "create table t_seq (id int identity(0, 1) primary key, a int) insert into t_seq (a) "
           "values (5) select id from t_seq"
        << (EngineFixture::onPostgres()
                ? u"0"_qs
                : u"error: IDENTITY with a seed below 1 or an increment other than 1 is not "
                  u"supported by the server's SQL translation. (line 1, column 21)"_qs);
    QTest::newRow("step of 2")
        << "create table t_seq (id int identity(1, 2) primary key, a int) insert into t_seq (a) "
           "values (5) insert into t_seq (a) values (6) dbcc checkident(t_seq, reseed, 10) "
           "insert into t_seq (a) values (7) select id from t_seq order by id"
        << (EngineFixture::onPostgres()
                ? u"1;3;12"_qs
                : u"error: IDENTITY with a seed below 1 or an increment other than 1 is not "
                  u"supported by the server's SQL translation. (line 1, column 21)"_qs);
    QTest::newRow("counting down")
        << "create table t_seq (id int identity(-1, -1) primary key, a int) insert into t_seq (a) "
           "values (5) insert into t_seq (a) values (6) select id from t_seq order by id"
        << (EngineFixture::onPostgres()
                ? u"-2;-1"_qs
                : u"error: IDENTITY with a seed below 1 or an increment other than 1 is not "
                  u"supported by the server's SQL translation. (line 1, column 21)"_qs);
}

void TestAppServerSqlBatches::identities() {
    QFETCH(QString, batch);
    QFETCH(QString, expected);
    QCOMPARE(query(batch), expected);
}

void TestAppServerSqlBatches::checkIdentReports() {
    const remote::Answer answer =
        client_->call(QStringLiteral("DOSQL"), {u"dbcc checkident('t_person', noreseed)"_qs});
    QCOMPARE(answer.result.toString(), QString());
    QCOMPARE(answer.out.value(u"Messages"_qs).toStringList(),
             QStringList({u"Checking identity information: current identity value '3', current "
                          u"column value '3'."_qs,
                          u"DBCC execution completed. If DBCC printed error messages, contact "
                          u"your system administrator."_qs}));
    QCOMPARE(run(u"dbcc checkident(t_dept)"_qs),
             u"'t_dept' does not contain an identity column."_qs);
    QCOMPARE(run(u"dbcc checkident(t_none)"_qs),
             u"Cannot find a table or object with the name 't_none'. Check the system catalog."_qs);
}

// AS_Execute runs a batch for its effect and fails with its first error and that error's number.
void TestAppServerSqlBatches::executeRunsABatch() {
    const auto execute = [&](const QString& sql) {
        return client_->call(QStringLiteral("AS_Execute"),
                             {QStringLiteral("dspTemp"), sql, QVariant(), QVariant()});
    };
    QCOMPARE(
        execute(u"declare @n int set @n = 3 insert into t_log values (@n, 'x') print 'done'"_qs)
            .out.value(u"Messages"_qs)
            .toStringList(),
        QStringList{u"done"_qs});
    QCOMPARE(query(u"select Code, Note from t_log"_qs), u"3|x"_qs);
    try {
        execute(u"raiserror('bad %d', 16, 1, 7) insert into t_log values (4, 'after')"_qs);
        QFAIL("the batch's error was not answered");
    } catch (const remote::RemoteError& e) {
        QCOMPARE(e.message(), u"bad 7"_qs);
        QCOMPARE(e.failure().sqlNumber, 50000);
    }
    QCOMPARE(query(u"select count(*) from t_log"_qs), u"2"_qs);
}

void TestAppServerSqlBatches::messagesComeWithTheAnswer() {
    const remote::Answer answer = client_->call(
        QStringLiteral("DOSQL"),
        {u"declare @n int set @n = 3 print 'starting' print N'共 ' + cast(@n as varchar) + N' 人' "
         u"raiserror('note %d', 10, 1, @n)"_qs});
    QCOMPARE(answer.result.toString(), QString());
    QCOMPARE(answer.out.value(u"Messages"_qs).toStringList(),
             QStringList({u"starting"_qs, u"共 3 人"_qs, u"note 3"_qs}));
    // A call without messages carries none.
    QVERIFY(!client_->call(QStringLiteral("DOSQL"), {u"select 1"_qs}).out.contains(u"Messages"_qs));
}

// A transaction begun by one DOSQL stays open across the calls that follow, seen by no other
// session until a later DOSQL commits it.
void TestAppServerSqlBatches::transactionSpansCalls() {
    auto other = fx_->connect();
    QVERIFY(other);
    const auto seenByOther = [&] {
        return dialect_test::rendered(
            other->fetch(QStringLiteral("dspTemp"), u"select count(*) from t_log"_qs));
    };
    QCOMPARE(run(u"begin transaction"_qs), QString());
    QCOMPARE(run(u"insert into t_log values (1, 'one')"_qs), QString());
    QCOMPARE(run(u"insert into t_log values (2, 'two')"_qs), QString());
    QCOMPARE(query(u"select @@TRANCOUNT, count(*) from t_log"_qs), u"1|2"_qs);
    QCOMPARE(seenByOther(), u"0"_qs);
    QCOMPARE(run(u"commit transaction"_qs), QString());
    QCOMPARE(query(u"select @@TRANCOUNT"_qs), u"0"_qs);
    QCOMPARE(seenByOther(), u"2"_qs);
}

// A session that ends inside its transaction leaves nothing of it: another session's write,
// which waits for the ended one's lock, finds only its own row.
void TestAppServerSqlBatches::endedSessionLeavesNothingOfItsTransaction() {
    auto leaving = fx_->connect();
    QVERIFY(leaving);
    QCOMPARE(leaving
                 ->call(QStringLiteral("DOSQL"),
                        {u"begin tran insert into t_log values (1, 'left open')"_qs})
                 .result.toString(),
             QString());
    leaving.reset();
    QCOMPARE(run(u"insert into t_log values (2, 'after')"_qs), QString());
    QCOMPARE(query(u"select Code, Note from t_log"_qs), u"2|after"_qs);
}

// A call that fails inside the client's open transaction is undone alone, as a failed
// statement of a batch is: what ran before and after it is kept by the commit.
void TestAppServerSqlBatches::failedCallLeavesTheTransaction_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariantList>("values");
    QTest::newRow("apply of a duplicate key") << u"apply"_qs << QVariantList{1, u"09"_qs, u"x"_qs};
    QTest::newRow("apply of a duplicate unique code")
        << u"apply"_qs << QVariantList{9, u"01"_qs, u"x"_qs};
    QTest::newRow("apply of a NULL where none is taken")
        << u"apply"_qs << QVariantList{9, QVariant::fromValue(nullptr), u"x"_qs};
    QTest::newRow("counter of no table") << u"GenSER"_qs << QVariantList{u"Bill"_qs};
    QTest::newRow("fetch of a failing statement")
        << u"fetch"_qs << QVariantList{u"select 1 / (Code - Code) from t_log"_qs};
    QTest::newRow("execute of a failing statement")
        << u"AS_Execute"_qs << QVariantList{u"update t_dept set DeptCode = '01'"_qs};
}

void TestAppServerSqlBatches::failedCallLeavesTheTransaction() {
    QFETCH(QString, call);
    QFETCH(QVariantList, values);
    const remote::DataPacket read = client_->fetch(
        QStringLiteral("dspTemp"), u"select DeptID, DeptCode, DeptName from t_dept"_qs);
    QCOMPARE(run(u"begin transaction insert into t_log values (1, 'before')"_qs), QString());
    if (call == u"apply") {
        const halvex::ApplyOutcome outcome = client_->applyUpdates(
            QStringLiteral("dspTemp"),
            {read.fields, {{remote::UpdateStatus::Inserted, {}, values}}}, -1);
        QCOMPARE(outcome.errorCount, 1);
    } else if (call == u"GenSER") {
        QCOMPARE(client_->callText(call, values), u"-1"_qs);
    } else if (call == u"fetch") {
        QVERIFY(query(values.value(0).toString()).startsWith(u"error: "_qs));
    } else {
        QVERIFY_THROWS_EXCEPTION(
            remote::RemoteError,
            client_->call(call, {u"dspTemp"_qs, values.value(0), QVariant(), QVariant()}));
    }
    QCOMPARE(run(u"insert into t_log values (2, 'after')"_qs), QString());
    QCOMPARE(query(u"select @@TRANCOUNT, count(*) from t_log"_qs), u"1|2"_qs);
    QCOMPARE(run(u"commit"_qs), QString());
    QCOMPARE(query(u"select Code, Note from t_log order by Code"_qs), u"1|before;2|after"_qs);
    QCOMPARE(query(u"select count(*) from t_dept where DeptCode = '01'"_qs), u"1"_qs);
}

// On PostgreSQL, where each step goes to the server and back, the time limit may come first.
void TestAppServerSqlBatches::runawayLoopEndsWithAnError() {
    const QString loops = u"The batch's loops ran more than 100000 times together and were "
                          u"stopped. (line 1, column 27)"_qs;
    const QString answer = run(u"declare @i int set @i = 0 while 1 = 1 set @i = @i + 1"_qs);
    if (EngineFixture::onPostgres() && answer != loops)
        QVERIFY2(answer.startsWith(u"The batch ran past its time limit and was stopped."_qs),
                 qPrintable(answer));
    else
        QCOMPARE(answer, loops);
    // The session goes on.
    QCOMPARE(query(u"select 1"_qs), u"1"_qs);
}

// Each case defines the procedures first, one batch each, then runs the batch.
void TestAppServerSqlBatches::procedures_data() {
    QTest::addColumn<QStringList>("definitions");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("expected");
    const QStringList countOf = {u"create procedure p_count @dept int, @n int output as "
                                 u"  select @n = count(*) from t_person where DeptID = @dept "
                                 u"  return @n * 10"_qs};
    QTest::newRow("positional arguments and output")
        << countOf << "declare @n int, @r int exec @r = p_count 2, @n output select @n, @r"
        << "2|20";
    QTest::newRow("first statement calls without exec") << countOf << "p_count 2, 0 select 'after'"
                                                        << "after";
    QTest::newRow("system procedure without exec") << QStringList() << "sp_tables t_log"
                                                   << "Orsel_Person|dbo|t_log|TABLE|NULL";
    QTest::newRow("a later statement needs exec")
        << countOf << "select 1 p_count 2, 0"
        << "error: Incorrect syntax near '2'. (line 1, column 18)";
    QTest::newRow("named arguments")
        << countOf << "declare @x int execute p_count @n = @x output, @dept = 3 select @x"
        << "1";
    QTest::newRow("output not asked for leaves the variable")
        << countOf << "declare @x int set @x = 7 exec p_count 2, @x select @x"
        << "7";
    QTest::newRow("procedure's result")
        << QStringList{u"create proc p_people (@dept int = 2) as select Name from t_person "
                       u"where DeptID = @dept order by PersonID"_qs}
        << "exec p_people" << u"张三;李四"_qs;
    QTest::newRow("default and given")
        << QStringList{u"create proc p_people @dept int = 2 as select Name from t_person where "
                       u"DeptID = @dept"_qs}
        << "exec p_people @dept = 3"
        << "Wang";
    QTest::newRow("argument converted to the parameter's type")
        << QStringList{u"create proc p_twice @n int as select @n * 2"_qs} << "exec p_twice '21'"
        << "42";
    QTest::newRow("procedure calling another")
        << QStringList{u"create proc p_inner @n int output as set @n = @n + 1"_qs,
                       u"create proc p_outer @n int output as exec p_inner @n output exec "
                       u"p_inner @n output"_qs}
        << "declare @v int set @v = 1 exec p_outer @v output select @v"
        << "3";
    QTest::newRow("return without a value is 0")
        << QStringList{u"create proc p_nothing as return"_qs}
        << "declare @r int exec @r = p_nothing select @r"
        << "0";
    QTest::newRow("altered procedure")
        << QStringList{u"create proc p_one as select 1"_qs, u"alter procedure p_one as select 2"_qs}
        << "exec p_one"
        << "2";
    QTest::newRow("dropped procedure")
        << QStringList{u"create proc p_one as select 1"_qs, u"drop procedure p_one"_qs}
        << "exec p_one"
        << "error: Could not find stored procedure 'p_one'. (line 1, column 1)";
    QTest::newRow("sp_executesql with parameters")
        << QStringList()
        << "declare @c int exec sp_executesql N'select @c = count(*) from t_person where Age > "
           "@a', N'@a int, @c int output', @a = 30, @c = @c output select @c"
        << "2";
    QTest::newRow("sp_executesql without parameters")
        << QStringList() << "exec sp_executesql N'select count(*) from t_dept'"
        << "3";
    QTest::newRow("sp_helptext") << QStringList{u"create proc p_one as\nselect 1"_qs}
                                 << "exec sp_helptext 'p_one'"
                                 << "create proc p_one as\n;select 1\n";
    QTest::newRow("object_id of a procedure")
        << QStringList{u"create proc p_one as select 1"_qs}
        << "if object_id('p_one') is not null select 'yes' else select 'no'"
        << "yes";
    QTest::newRow("procedures in sysobjects")
        << QStringList{u"create proc p_one as select 1"_qs}
        << "select name, xtype from sysobjects where xtype = 'P'"
        << "p_one|P";
    QTest::newRow("procedures table is no table of the client's")
        << QStringList{u"create proc p_one as select 1"_qs}
        << "select count(*) from INFORMATION_SCHEMA.TABLES where TABLE_NAME like 'tsql%'"
        << "0";
    QTest::newRow("sp_tables")
        << QStringList() << "exec sp_tables 't[_]%'"
        << "Orsel_Person|dbo|t_dept|TABLE|NULL;Orsel_Person|dbo|t_log|TABLE|NULL;"
           "Orsel_Person|dbo|t_person|TABLE|NULL";
    QTest::newRow("sp_tables of a type")
        << QStringList() << "exec sp_tables @table_type = \"'VIEW'\""
        << "";
    QTest::newRow("sp_tables of a table and a type")
        << QStringList() << "exec sp_tables t_dept, @table_type = \"'TABLE', 'VIEW'\""
        << "Orsel_Person|dbo|t_dept|TABLE|NULL";
    QTest::newRow("sp_columns of a name written bare")
        << QStringList() << "exec sp_columns t_log, @column_name = [Note]"
        << "Orsel_Person|dbo|t_log|Note|12|varchar|100|100|NULL|NULL|1|NULL|NULL|12|NULL|100|2|"
           "YES";
    QTest::newRow("sp_columns")
        << QStringList() << "exec sp_columns 't_dept'"
        << "Orsel_Person|dbo|t_dept|DeptID|4|int|10|4|0|10|0|NULL|NULL|4|NULL|NULL|1|NO;"
           "Orsel_Person|dbo|t_dept|DeptCode|12|varchar|20|20|NULL|NULL|0|NULL|NULL|12|NULL|20|"
           "2|NO;"
           "Orsel_Person|dbo|t_dept|DeptName|-9|nvarchar|50|100|NULL|NULL|1|NULL|NULL|-9|NULL|"
           "100|3|YES";
    QTest::newRow("sp_rename of a table")
        << QStringList() << "exec sp_rename 't_log', 't_journal' select count(*) from t_journal"
        << "0";
    QTest::newRow("sp_rename of a column")
        << QStringList{u"exec sp_rename 't_log.Note', 'Remark', 'COLUMN'"_qs}
        << "select count(Remark) from t_log"
        << "0";
    QTest::newRow("sp_rename of nothing")
        << QStringList() << "exec sp_rename 't_none', 't_other'"
        << "error: Either the parameter @objname is ambiguous or the claimed @objtype () is "
           "wrong.";
    QTest::newRow("too many arguments")
        << QStringList{u"create proc p_one as select 1"_qs} << "exec p_one 5"
        << "error: Procedure or function p_one has too many arguments specified.";
    QTest::newRow("parameter not supplied")
        << countOf << "declare @n int exec p_count @n = @n output"
        << "error: Procedure 'p_count' expects parameter '@dept', which was not supplied.";
    QTest::newRow("not a parameter") << countOf << "exec p_count @nope = 1"
                                     << "error: @nope is not a parameter for procedure p_count.";
    QTest::newRow("positional after named")
        << countOf << "declare @n int exec p_count @dept = 1, @n output"
        << "error: Must pass parameter number 2 and subsequent parameters as '@name = value'. "
           "After the form '@name = value' has been used, all subsequent parameters must be "
           "passed in the form '@name = value'.";
    QTest::newRow("output of a constant")
        << countOf << "exec p_count 1, 5 output"
        << "error: Cannot use the OUTPUT option when passing a constant to a stored procedure. "
           "(line 1, column 17)";
    QTest::newRow("procedure that exists")
        << QStringList{u"create proc p_one as select 1"_qs} << "create proc p_one as select 2"
        << "error: There is already an object named 'p_one' in the database. (line 1, column 1)";
    QTest::newRow("create procedure after another statement")
        << QStringList() << "select 1 create proc p_one as select 2"
        << "error: 'CREATE PROCEDURE' must be the first statement in a query batch. (line 1, "
           "column 10)";
    QTest::newRow("nesting past 32")
        << QStringList{u"create proc p_deep as exec p_deep"_qs} << "exec p_deep"
        << "error: Maximum stored procedure, function, trigger, or view nesting level exceeded "
           "(limit 32).";
}

void TestAppServerSqlBatches::procedures() {
    QFETCH(QStringList, definitions);
    QFETCH(QString, batch);
    QFETCH(QString, expected);
    for (const QString& definition : definitions)
        QCOMPARE(run(definition), QString());
    QCOMPARE(query(batch), expected);
    for (const QString& name : {u"p_count"_qs, u"p_people"_qs, u"p_twice"_qs, u"p_inner"_qs,
                                u"p_outer"_qs, u"p_nothing"_qs, u"p_one"_qs, u"p_deep"_qs})
        run(u"drop procedure "_qs + name);
}

// A procedure one client makes is the database's: another client calls it.
void TestAppServerSqlBatches::procedureOfOneClientCalledByAnother() {
    QCOMPARE(run(u"create procedure p_oldest @name nvarchar(20) output, @age int output as "
                 u"select top 1 @name = Name, @age = Age from t_person order by Age desc"_qs),
             QString());
    auto other = fx_->connect();
    QVERIFY(other);
    QCOMPARE(dialect_test::rendered(
                 other->fetch(QStringLiteral("dspTemp"),
                              u"declare @n nvarchar(20), @a int exec p_oldest @n output, "
                              u"@a output select @n, @a"_qs)),
             u"Wang|40"_qs);
    QCOMPARE(run(u"drop procedure p_oldest"_qs), QString());
}

// A procedure is kept in the database: a backup carries it and a restore brings it back.
void TestAppServerSqlBatches::procedureComesBackWithItsDatabase() {
    QCOMPARE(run(u"create procedure p_kept @n int output as set @n = 41 + 1"_qs), QString());
    EngineFixture::execute(QStringLiteral("master"),
                           QStringLiteral("BACKUP DATABASE Orsel_Person TO DISK = "
                                          "'d:\\data\\procedures.dbk' WITH INIT"));
    QCOMPARE(run(u"drop procedure p_kept"_qs), QString());
    // The restore waits for the session of the test's client to end.
    client_.reset();
    const auto restored = [] {
        try {
            EngineFixture::execute(QStringLiteral("master"),
                                   QStringLiteral("RESTORE DATABASE Orsel_Person FROM DISK = "
                                                  "'d:\\data\\procedures.dbk'"));
            return true;
        } catch (const os::Error&) {
            return false;
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT(restored(), 60000);
    client_ = fx_->connect();
    QVERIFY(client_);
    QCOMPARE(query(u"declare @n int exec p_kept @n output select @n"_qs), u"42"_qs);
    QCOMPARE(run(u"drop procedure p_kept"_qs), QString());
}

// A batch sent again is answered from its kept translation while the schema stays, and
// translated again once it changes.
void TestAppServerSqlBatches::repeatedTextsKeepTheirMeaning() {
    const QString batch =
        u"declare @d int set @d = 2 select count(*) from t_person where DeptID = @d"_qs;
    QCOMPARE(query(batch), u"2"_qs);
    QCOMPARE(query(batch), u"2"_qs);
    QCOMPARE(run(u"alter table t_person add Extra int"_qs), QString());
    QCOMPARE(query(batch), u"2"_qs);
    const QString star = u"declare @d int set @d = 3 select * from t_person where DeptID = @d"_qs;
    QCOMPARE(query(star), u"3|Wang|3|40|NULL"_qs);
    QCOMPARE(run(u"alter table t_person drop column Extra"_qs), QString());
    QCOMPARE(query(star), u"3|Wang|3|40"_qs);
    // The same statement text of sp_executesql with other parameters.
    QCOMPARE(query(u"exec sp_executesql N'select @a', N'@a int', 5"_qs), u"5"_qs);
    QCOMPARE(query(u"exec sp_executesql N'select @a', N'@b int, @a int', 1, 6"_qs), u"6"_qs);
}

// A statement that a batch runs again reads its table as the table is at that run, when the
// table was made anew with other columns by the session, or past the server in the engine's own
// dialect with a column of the type the session knows but another length.
void TestAppServerSqlBatches::repeatedStatementsFollowTheirTable_data() {
    QTest::addColumn<QString>("remade");
    QTest::addColumn<bool>("pastTheServer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("by the session")
        << u"drop table t_log create table t_log (Code int, Note int) insert into t_log values "
           u"(1, 7)"_qs
        << false << u"7"_qs;
    QTest::newRow("past the server")
        << u"DROP TABLE t_log; CREATE TABLE t_log (\"Code\" integer, \"Note\" varchar(200)); "
           u"INSERT INTO t_log VALUES (1, 'seven')"_qs
        << true << u"seven"_qs;
}

void TestAppServerSqlBatches::repeatedStatementsFollowTheirTable() {
    QFETCH(QString, remade);
    QFETCH(bool, pastTheServer);
    QFETCH(QString, expected);
    const QString batch = u"declare @n varchar(20), @i int set @i = 0 while @i < 3 begin "
                          u"select @n = Note from t_log where Code = 1 "
                          u"select Note from t_log where Code = 1 set @i = @i + 1 end "
                          u"print @n"_qs;
    const auto printed = [&] {
        const remote::Answer answer = client_->call(QStringLiteral("DOSQL"), {batch});
        return answer.result.toString() +
               answer.out.value(u"Messages"_qs).toStringList().join(u',');
    };
    QCOMPARE(run(u"insert into t_log values (1, 'one')"_qs), QString());
    QCOMPARE(printed(), u"one"_qs);
    QCOMPARE(printed(), u"one"_qs);
    if (pastTheServer)
        AppServerFixture::execute(remade);
    else
        QCOMPARE(run(remade), QString());
    QCOMPARE(printed(), expected);
}

// Two sessions make #t at once, each with other columns, and each sees its own.
void TestAppServerSqlBatches::temporaryTablesAreEachSessionsOwn() {
    auto other = fx_->connect();
    QVERIFY(other);
    const auto runOther = [&](const QString& sql) {
        return other->call(QStringLiteral("DOSQL"), {sql}).result.toString();
    };
    QCOMPARE(run(u"create table #t (a int)"_qs), QString());
    QCOMPARE(runOther(u"create table #t (Name varchar(10), b int)"_qs), QString());
    QCOMPARE(run(u"insert into #t values (1)"_qs), QString());
    QCOMPARE(runOther(u"insert into #t values ('x', 2)"_qs), QString());
    QCOMPARE(query(u"select * from #t"_qs), u"1"_qs);
    QCOMPARE(
        dialect_test::rendered(other->fetch(QStringLiteral("dspTemp"), u"select * from #t"_qs)),
        u"x|2"_qs);
    // Neither is a table of the database.
    QCOMPARE(query(u"select count(*) from sysobjects where name = '#t'"_qs), u"0"_qs);
    // Each changes its own inside a transaction while the other's stays open.
    QCOMPARE(run(u"begin tran alter table #t add c int"_qs), QString());
    QCOMPARE(runOther(u"begin tran alter table #t add d int"_qs), QString());
    QCOMPARE(query(u"select * from #t"_qs), u"1|NULL"_qs);
    QCOMPARE(runOther(u"rollback"_qs), QString());
    QCOMPARE(
        dialect_test::rendered(other->fetch(QStringLiteral("dspTemp"), u"select * from #t"_qs)),
        u"x|2"_qs);
    QCOMPARE(run(u"commit"_qs), QString());
}

void TestAppServerSqlBatches::temporaryTableOfARolledBackTransactionIsGone() {
    QCOMPARE(run(u"begin tran create table #t (a int) insert into #t values (1) rollback"_qs),
             QString());
    QCOMPARE(query(u"create table #t (b int) insert into #t values (3) select b from #t"_qs),
             u"3"_qs);
}

// ##t is seen by every session until the one that made it ends.
void TestAppServerSqlBatches::globalTemporaryTableEndsWithItsMaker() {
    auto maker = fx_->connect();
    QVERIFY(maker);
    QCOMPARE(maker
                 ->call(QStringLiteral("DOSQL"),
                        {u"create table ##shared (a int) insert into ##shared values (5)"_qs})
                 .result.toString(),
             QString());
    QCOMPARE(query(u"select a from ##shared"_qs), u"5"_qs);
    maker.reset();
    QTRY_COMPARE_WITH_TIMEOUT(query(u"select case when object_id('##shared') is null then 'gone' "
                                    u"else 'there' end"_qs),
                              u"gone"_qs, 60000);
    // Another session may make one of the name again.
    QCOMPARE(run(u"create table ##shared (b int) insert into ##shared values (6)"_qs), QString());
    QCOMPARE(query(u"select b from ##shared"_qs), u"6"_qs);
    QCOMPARE(run(u"drop table ##shared"_qs), QString());
}

QTEST_GUILESS_MAIN(TestAppServerSqlBatches)
#include "tst_appserver_sql_batches.moc"
