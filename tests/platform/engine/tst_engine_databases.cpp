// CREATE DATABASE and DROP DATABASE: the two files of a database, names, paths and collations;
// which connections may run the administration statements at all.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "engine_fixture.h"
#include "os/service_manager.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

using engine::Command;
using engine::Connection;
using engine::EngineError;
using engine::ErrorCode;
using engine::Query;

namespace {

// Checks what CREATE DATABASE and DROP DATABASE leave on disk and in the catalog, and that
// administration statements need a permission on the connection. Most tests begin with the
// statement below, which puts both files into d:\data; dataFolder() lists that same folder through
// the fixture's drive mapping, so file names can be compared exactly. Failures are read as error
// codes through failureOf(), while run() sends one text by any of four routes for the permission
// test. After each test, cleanup drops the databases and empties the folder, so no test relies on
// another's data.
const QString kCreation = QStringLiteral(
    "create database Orsel_Person ON (NAME = 'Orsel_Person', "
    "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
    "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
    "10%) COLLATE Chinese_PRC_CI_AS");

// The ways a statement text reaches the engine.
enum class Way { ConnectionExecute, Command, PreparedCommand, Query };

// Sends the text by exactly one route and lets an EngineError pass to the caller. Command and
// Query are both bound to the connection, but only the one chosen by the switch is used.
void run(Connection& connection, Way way, const QString& text) {
    Command command(connection);
    Query query(connection);
    switch (way) {
    case Way::ConnectionExecute:
        connection.execute(text);
        break;
    case Way::Command:
    case Way::PreparedCommand:
        // Both command routes share this code; the comparison yields true only for
        // PreparedCommand, so the plain route runs unprepared.
        command.setPrepared(way == Way::PreparedCommand);
        command.setCommandText(text);
        command.execute();
        break;
    case Way::Query:
        query.setSql(text);
        query.open();
        break;
    }
}

} // namespace

// Lets addColumn and QFETCH carry Way as a test data value. The macro must stand at global scope,
// after the enum is complete, hence its place outside the namespace.
Q_DECLARE_METATYPE(Way)

class TestEngineDatabases : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void creationStatementMakesExactlyItsTwoFiles();
    void closedDatabaseKeepsItsData();
    void secondCreateOfSameNameFails_data();
    void secondCreateOfSameNameFails();
    void createRefusesWhatItCannotMake_data();
    void createRefusesWhatItCannotMake();
    void createWithoutFilesUsesTheInstanceFolder();
    void pathsIgnoreCaseAndKeepQuotes();
    void collationIsRecorded();
    void dropRemovesDatabaseAndFiles();
    void dropWhileConnectedFails();
    void dropOfUnknownDatabaseFails();
    void dropOfDatabaseWithoutFilesSucceeds();
    void administrationNeedsItsPermission_data();
    void administrationNeedsItsPermission();

private:
    static ErrorCode failureOf(const QString& catalog, const QString& text,
                               QString* message = nullptr);
    QStringList dataFolder() const;

    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineDatabases::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
}

void TestEngineDatabases::init() {
    // creationStatementMakesExactlyItsTwoFiles leaves the service stopped, so it has to be started
    // before the next test can connect.
    if (os::ServiceManager().stateWord(EngineFixture::service()) != u"running")
        fixture_->startService();
}

// Every test starts from an instance without databases and an empty data folder.
void TestEngineDatabases::cleanup() {
    // Databases go first, while their files are still in place. The loop then removes what belongs
    // to no database, such as taken.mdf or the backup old.dbk.
    fixture_->dropAllDatabases();
    for (const QString& file : dataFolder())
        QFile::remove(fixture_->drivePath(u"data/"_qs + file));
}

// Runs the text against the given catalog and returns the code of the EngineError it throws. The
// message is written only on failure and only if a pointer was passed. NotOpen stands for success,
// so no test may expect it as a real failure.
ErrorCode TestEngineDatabases::failureOf(const QString& catalog, const QString& text,
                                         QString* message) {
    try {
        EngineFixture::execute(catalog, text);
    } catch (const EngineError& e) {
        if (message)
            *message = e.message();
        return e.code();
    }
    return ErrorCode::NotOpen; // no failure at all
}

// Returns bare file names, not paths, in QDir's default order by name. Expected lists must follow
// that order: Orsel_Person.MDF comes before Orsel_Person_Log.LDF because the dot sorts before the
// underscore. Hidden files are included so that a stray helper file would break the comparison.
QStringList TestEngineDatabases::dataFolder() const {
    return QDir(fixture_->drivePath(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden);
}

void TestEngineDatabases::creationStatementMakesExactlyItsTwoFiles() {
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    const QStringList expected = {QStringLiteral("Orsel_Person.MDF"),
                                  QStringLiteral("Orsel_Person_Log.LDF")};
    QCOMPARE(dataFolder(), expected);

    Connection connection(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    Command command(connection);
    command.setCommandText(QStringLiteral("CREATE TABLE t_param (ParamName TEXT, ParamValue INT)"));
    command.execute();
    // While the connection is open, the new table leaves content in the log file. This shows that
    // the engine really writes to the LDF named in the statement and not to a file of its own
    // beside it.
    QVERIFY(QFileInfo(fixture_->drivePath(QStringLiteral("data/Orsel_Person_Log.LDF"))).size() > 0);
    connection.close();
    fixture_->stopService();
    // Closing and stopping must neither add a file nor remove the log, even though the log may be
    // empty by then.
    QCOMPARE(dataFolder(), expected);
}

void TestEngineDatabases::closedDatabaseKeepsItsData() {
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    EngineFixture::execute(
        QStringLiteral("Orsel_Person"),
        QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')"));
    fixture_->stopService();
    QCOMPARE(dataFolder().size(), 2);
    // Every change is in the data file once the last connection closed; the log is empty.
    QCOMPARE(QFileInfo(fixture_->drivePath(QStringLiteral("data/Orsel_Person_Log.LDF"))).size(), 0);
    // The row is read back after a full stop and start, so it can only come from the files.
    fixture_->startService();
    Connection connection(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    Query query(connection);
    query.setSql(QStringLiteral("SELECT v FROM t"));
    query.open();
    QCOMPARE(query.value(0).toString(), u"kept"_qs);
}

void TestEngineDatabases::secondCreateOfSameNameFails_data() {
    QTest::addColumn<QString>("second");
    QTest::newRow("same statement") << kCreation;
    // Database names are unique without regard to case, so ORSEL_PERSON collides with
    // Orsel_Person.
    QTest::newRow("name in other case") << QStringLiteral("CREATE DATABASE ORSEL_PERSON");
    // master is never created by a test, yet its name counts as taken.
    QTest::newRow("the catalog's name") << QStringLiteral("CREATE DATABASE master");
}

void TestEngineDatabases::secondCreateOfSameNameFails() {
    QFETCH(QString, second);
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    EngineFixture::execute(QStringLiteral("Orsel_Person"), QStringLiteral("CREATE TABLE t (v)"));
    // Taken after the first creation; the refused second one must leave exactly this list.
    const QStringList files = dataFolder();
    QString message;
    QCOMPARE(failureOf(QStringLiteral("master"), second, &message), ErrorCode::DatabaseExists);
    QVERIFY2(message.contains(u"already exists"_qs), qPrintable(message));
    QCOMPARE(dataFolder(), files);
    // Table t was made before the refused statement. An insert that still works shows that the
    // existing database was neither replaced nor damaged.
    EngineFixture::execute(QStringLiteral("Orsel_Person"),
                           QStringLiteral("INSERT INTO t VALUES (1)"));
}

void TestEngineDatabases::createRefusesWhatItCannotMake_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<ErrorCode>("code");
    // The test body creates taken.mdf before it runs each statement.
    QTest::newRow("data file exists")
        << "CREATE DATABASE A ON (FILENAME = 'd:\\data\\taken.mdf') LOG ON (FILENAME = "
           "'d:\\data\\a.ldf')"
        << ErrorCode::FileError;
    // TAKEN.MDF must match the existing taken.mdf despite its case. The data file a.mdf is free,
    // so this row also checks that no half-made database remains when only the log is refused.
    QTest::newRow("log file exists")
        << "CREATE DATABASE A ON (FILENAME = 'd:\\data\\a.mdf') LOG ON (FILENAME = "
           "'d:\\data\\TAKEN.MDF')"
        << ErrorCode::FileError;
    QTest::newRow("missing drive")
        << "CREATE DATABASE A ON (FILENAME = 'x:\\data\\a.mdf')" << ErrorCode::FileError;
    // The drive exists but the folder does not; the engine must refuse rather than create the
    // folder.
    QTest::newRow("missing folder")
        << "CREATE DATABASE A ON (FILENAME = 'd:\\nowhere\\a.mdf')" << ErrorCode::FileError;
    // Neither file exists beforehand, so the clash is between the statement's own two paths.
    QTest::newRow("one file for both")
        << "CREATE DATABASE A ON (FILENAME = 'd:\\data\\a.mdf') LOG ON (FILENAME = "
           "'d:\\data\\a.mdf')"
        << ErrorCode::FileError;
    QTest::newRow("unknown collation")
        << "CREATE DATABASE A COLLATE Klingon_CI_AS" << ErrorCode::StatementInvalid;
    QTest::newRow("no name") << "CREATE DATABASE" << ErrorCode::StatementInvalid;
    // A file entry with a logical NAME but no FILENAME is a fault of the statement, not of the
    // disk, hence StatementInvalid.
    QTest::newRow("file without name")
        << "CREATE DATABASE A ON (NAME = 'a')" << ErrorCode::StatementInvalid;
    QTest::newRow("two data files")
        << "CREATE DATABASE A ON (FILENAME = 'd:\\data\\a.mdf'), (FILENAME = 'd:\\data\\b.ndf')"
        << ErrorCode::StatementInvalid;
    // The closing quote is missing, so the parenthesis falls inside the string and the file list
    // never ends.
    QTest::newRow("unclosed path")
        << "CREATE DATABASE A ON (FILENAME = 'd:\\data\\a.mdf)" << ErrorCode::StatementInvalid;
}

void TestEngineDatabases::createRefusesWhatItCannotMake() {
    QFETCH(QString, statement);
    QFETCH(ErrorCode, code);
    // The occupied file holds plain text, so the check below can tell whether a refused creation
    // overwrote it.
    QFile taken(fixture_->drivePath(QStringLiteral("data/taken.mdf")));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("not a database");
    taken.close();

    QCOMPARE(failureOf(QStringLiteral("master"), statement), code);
    // Only the file placed here may remain: a statement that fails partway must leave nothing of
    // its own behind.
    QCOMPARE(dataFolder(), QStringList{QStringLiteral("taken.mdf")});
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readAll(), QByteArray("not a database"));
    // DatabaseMissing shows that the name A was not recorded in the catalog either.
    QCOMPARE(failureOf(QStringLiteral("A"), QStringLiteral("SELECT 1")),
             ErrorCode::DatabaseMissing);
}

void TestEngineDatabases::createWithoutFilesUsesTheInstanceFolder() {
    // The brackets allow a name with a blank and are not part of it: the files become Plain
    // Name.mdf and Plain Name_log.ldf.
    EngineFixture::execute(QStringLiteral("master"),
                           QStringLiteral("CREATE DATABASE [Plain Name]"));
    EngineFixture::execute(QStringLiteral("Plain Name"), QStringLiteral("CREATE TABLE t (v)"));
    // These files lie in the instance's own folder, which dataFolder() does not list, so they are
    // checked by path and cleanup's file loop does not reach them.
    const QString folder = engine::instanceFolder(engine::kDefaultInstance) + u"/data"_qs;
    QVERIFY(QFileInfo::exists(folder + u"/Plain Name.mdf"_qs));
    QVERIFY(QFileInfo::exists(folder + u"/Plain Name_log.ldf"_qs));
}

// D:\DATA and d:\Data must both reach the folder data, while the file names keep the case they
// were written in. The doubled quote is SQL escaping for a single one, so O''Brien.MDF becomes
// O'Brien.MDF on disk.
void TestEngineDatabases::pathsIgnoreCaseAndKeepQuotes() {
    EngineFixture::execute(
        QStringLiteral("master"),
        QStringLiteral("CREATE DATABASE Q ON (FILENAME = 'D:\\DATA\\O''Brien.MDF') LOG ON "
                       "(FILENAME = 'd:\\Data\\O''Brien_Log.LDF')"));
    const QStringList expected = {QStringLiteral("O'Brien.MDF"), QStringLiteral("O'Brien_Log.LDF")};
    QCOMPARE(dataFolder(), expected);
}

void TestEngineDatabases::collationIsRecorded() {
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    Connection master(EngineFixture::connectionString(QStringLiteral("master")));
    Query query(master);
    query.setSql(QStringLiteral("SELECT collation FROM databases WHERE name = ?"));
    // The database was created as Orsel_Person; the lower-case parameter finds it only because the
    // catalog compares names without case.
    query.setParameters({QStringLiteral("orsel_person")});
    query.open();
    QCOMPARE(query.value(0).toString(), u"Chinese_PRC_CI_AS"_qs);
}

void TestEngineDatabases::dropRemovesDatabaseAndFiles() {
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    EngineFixture::execute(QStringLiteral("Orsel_Person"), QStringLiteral("CREATE TABLE t (v)"));
    EngineFixture::execute(QStringLiteral("master"), QStringLiteral("DROP DATABASE Orsel_Person"));
    QVERIFY(dataFolder().isEmpty());
    QCOMPARE(failureOf(QStringLiteral("Orsel_Person"), QStringLiteral("SELECT 1")),
             ErrorCode::DatabaseMissing);
    // The name is free again.
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    // StatementInvalid rather than DatabaseMissing means that the new database opens but has no
    // table t, so nothing of the dropped one came back.
    QCOMPARE(failureOf(QStringLiteral("Orsel_Person"), QStringLiteral("SELECT * FROM t")),
             ErrorCode::StatementInvalid);
}

void TestEngineDatabases::dropWhileConnectedFails() {
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    Connection user(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    // An open connection is enough to hold the database; no statement has to be running on it.
    user.open();
    QString message;
    QCOMPARE(
        failureOf(QStringLiteral("master"), QStringLiteral("DROP DATABASE Orsel_Person"), &message),
        ErrorCode::DatabaseInUse);
    QVERIFY2(message.contains(u"in use"_qs), qPrintable(message));
    QVERIFY(QFileInfo::exists(fixture_->drivePath(QStringLiteral("data/Orsel_Person.MDF"))));
    QVERIFY(QFileInfo::exists(fixture_->drivePath(QStringLiteral("data/Orsel_Person_Log.LDF"))));
    // The refused drop must leave the other connection usable as well as the files. Once that
    // connection closes, the same statement succeeds.
    user.execute(QStringLiteral("CREATE TABLE t (v)"));
    user.close();
    EngineFixture::execute(QStringLiteral("master"), QStringLiteral("DROP DATABASE Orsel_Person"));
}

void TestEngineDatabases::dropOfUnknownDatabaseFails() {
    QCOMPARE(failureOf(QStringLiteral("master"), QStringLiteral("DROP DATABASE Nowhere")),
             ErrorCode::DatabaseMissing);
    // The catalog itself exists but cannot be dropped, so its code differs from that of an unknown
    // name.
    QCOMPARE(failureOf(QStringLiteral("master"), QStringLiteral("DROP DATABASE master")),
             ErrorCode::StatementFailed);
}

void TestEngineDatabases::dropOfDatabaseWithoutFilesSucceeds() {
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    QVERIFY(QFile::remove(fixture_->drivePath(QStringLiteral("data/Orsel_Person.MDF"))));
    // With the data file gone the name is still recorded, so the answer is DatabaseUnavailable and
    // not DatabaseMissing. The drop must then clear the record and the remaining log file, or
    // creating the database again would fail.
    QCOMPARE(failureOf(QStringLiteral("Orsel_Person"), QStringLiteral("SELECT 1")),
             ErrorCode::DatabaseUnavailable);
    EngineFixture::execute(QStringLiteral("master"), QStringLiteral("DROP DATABASE Orsel_Person"));
    QVERIFY(dataFolder().isEmpty());
    EngineFixture::execute(QStringLiteral("master"), kCreation);
}

void TestEngineDatabases::administrationNeedsItsPermission_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<Way>("way");
    const QList<std::pair<const char*, Way>> ways = {{"execute", Way::ConnectionExecute},
                                                     {"command", Way::Command},
                                                     {"prepared command", Way::PreparedCommand},
                                                     {"query", Way::Query}};
    const QList<std::tuple<const char*, QString, QString>> statements = {
        {"create", u"create database A"_qs, u"CREATE DATABASE"_qs},
        {"drop", u"/* first */ DROP  DATABASE Orsel_Person"_qs, u"DROP DATABASE"_qs},
        {"backup", u"BACKUP DATABASE Orsel_Person TO DISK = 'd:\\data\\new.dbk'"_qs, u"BACKUP"_qs},
        {"restore", u"-- again\nrestore DATABASE Orsel_Person FROM DISK = 'd:\\data\\old.dbk'"_qs,
         u"RESTORE"_qs}};
    for (const auto& [name, text, verb] : statements) {
        // Combines four statements with four routes into 16 rows, named like "create, execute".
        for (const auto& [wayName, way] : ways)
            QTest::addRow("%s, %s", name, wayName) << text << verb << way;
    }
}

// A connection that was not given the permission refuses every administration statement, however
// it is sent, and nothing changes; the same statements run where the permission was given.
void TestEngineDatabases::administrationNeedsItsPermission() {
    QFETCH(QString, statement);
    QFETCH(QString, verb);
    QFETCH(Way, way);
    EngineFixture::execute(QStringLiteral("master"), kCreation);
    EngineFixture::execute(QStringLiteral("Orsel_Person"),
                           QStringLiteral("CREATE TABLE t (v); INSERT INTO t VALUES ('old')"));
    // The backup holds 'old' while the database goes on to 'new', so a restore that slipped
    // through would show in the value of v. It also provides old.dbk for the permitted restore at
    // the end.
    EngineFixture::execute(QStringLiteral("master"),
                           QStringLiteral("BACKUP DATABASE Orsel_Person "
                                          "TO DISK = 'd:\\data\\old.dbk'"));
    EngineFixture::execute(QStringLiteral("Orsel_Person"),
                           QStringLiteral("UPDATE t SET v = 'new'"));
    // Listed after the backup so that it includes old.dbk; a refused BACKUP that still wrote
    // new.dbk would change the list.
    const QStringList files = dataFolder();

    Connection client(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    try {
        run(client, way, statement);
        QFAIL("the statement ran");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), ErrorCode::PermissionDenied);
        QVERIFY2(e.message().contains(verb), qPrintable(e.message()));
    }
    // Closed here, as the reader is below, because the permitted DROP at the end fails with
    // DatabaseInUse while another connection holds Orsel_Person.
    client.close();
    QCOMPARE(dataFolder(), files);
    QCOMPARE(failureOf(QStringLiteral("A"), QStringLiteral("SELECT 1")),
             ErrorCode::DatabaseMissing);
    Connection reader(EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    Query query(reader);
    query.setSql(QStringLiteral("SELECT v FROM t"));
    query.open();
    // Covers both drop and restore: the database must still open, and its row must not have gone
    // back to 'old'.
    QCOMPARE(query.value(0).toString(), u"new"_qs);
    reader.close();

    // Connects to master so that this connection does not itself hold the database to be dropped
    // or restored.
    Connection administration(EngineFixture::connectionString(QStringLiteral("master")));
    administration.open();
    // The permission belongs to the connection object and also takes effect when set after
    // opening. An exception from the statement below would fail the test, so its plain return is
    // the check.
    administration.setAdministrationAllowed(true);
    administration.execute(statement);
}

QTEST_GUILESS_MAIN(TestEngineDatabases)
#include "tst_engine_databases.moc"
