// CREATE, DROP, BACKUP and RESTORE DATABASE on a PostgreSQL server of the test's own: the
// engine's error kinds, the collation of new databases, backups that round-trip, restores that
// fail and leave the old database serving, and backups of the embedded engine (the seed, and a
// database that clients made there) restored through the translator.
#include "appserver/provider_catalogue.h"
#include "engine/connection.h"
#include "engine/detail/admin_statement.h"
#include "engine/detail/backup_file.h"
#include "engine/engine_error.h"
#include "engine/postgres/admin_connection.h"
#include "engine/postgres/administration.h"
#include "engine/query.h"
#include "file_helpers.h"
#include "local_postgres.h"
#include "test_system_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using engine::EngineError;
using engine::ErrorCode;
using engine::postgres::AdminConnection;
using engine::postgres::ServerTarget;

namespace {

// Mixed case on purpose: lookups by this exact spelling succeed only if the engine keeps the
// letter case that the statement gave.
const QString kDatabase = QStringLiteral("Orsel_Person");
const QString kPassword = QStringLiteral("s3cret");

// Doubles every single quote before wrapping the text in quotes, so it's becomes 'it''s'. Serves
// both the administration statements' DISK paths and the literals in queries sent straight to the
// server.
QString quoted(QString text) {
    return u'\'' + text.replace(u'\'', u"''"_qs) + u'\'';
}

// WITH INIT lets the backup replace an earlier one at the same path, which tests that write the
// same file once per data row depend on. The database name goes in bare, so it must be a plain
// identifier.
QString backupStatement(const QString& disk, const QString& database = kDatabase) {
    return u"BACKUP DATABASE "_qs + database + u" TO DISK = "_qs + quoted(disk) + u" WITH INIT"_qs;
}

QString restoreStatement(const QString& disk, const QString& database = kDatabase) {
    return u"RESTORE DATABASE "_qs + database + u" FROM DISK = "_qs + quoted(disk);
}

// Changes the file's last byte by XOR with 0x5a, so 0x00 becomes 0x5a. The byte always differs
// afterwards, and a second call on the same file puts the old value back. An empty file yields
// false, because the seek to position -1 is refused.
bool flipLastByte(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size() - 1))
        return false;
    char last = 0;
    // Reading the byte moves the position past it, so a second seek is needed or putChar would
    // append a byte instead of replacing the last one.
    return file.getChar(&last) && file.seek(file.size() - 1) && file.putChar(char(last ^ 0x5a));
}

} // namespace

class TestPostgresAdministration : public QObject {
    Q_OBJECT

private:
    // Carries out an administration statement as a session on the maintenance database does.
    void carryOut(const QString& text) const {
        const std::optional<engine::AdminStatement> statement = engine::parseAdminStatement(text);
        // A failed QVERIFY2 here returns only from this helper, so the calling test goes on after
        // the failure has been recorded.
        QVERIFY2(statement, qPrintable(text));
        engine::postgres::carryOut(*statement, target_, 0, engine::Deadline::in(120));
    }

    // Runs a statement that should fail and hands back its error code. NotOpen stands for success,
    // so no data row may expect NotOpen as its real outcome. Exceptions other than EngineError
    // pass through to the caller.
    ErrorCode failureOf(const QString& text) const {
        try {
            carryOut(text);
        } catch (const EngineError& e) {
            return e.code();
        }
        return ErrorCode::NotOpen; // no failure at all
    }

    // Same server and login as target_, but another database; target_ itself stays as it is.
    ServerTarget targetOf(const QString& database) const {
        return engine::postgres::withDatabase(target_, database);
    }

    // Opens a connection for this one query and drops it as the function returns. A lasting
    // connection would count as a user of the database and make a later DROP or RESTORE report
    // DatabaseInUse.
    engine::postgres::TextRows rows(const QString& database, const QString& sql) const {
        const engine::Deadline unlimited;
        return AdminConnection(targetOf(database), unlimited).exec(sql);
    }

    // The comparison is exact in letter case: after CREATE DATABASE Orsel_Case, asking for
    // ORSEL_CASE gives false. Tests use this to see how a name was really stored.
    bool databaseExists(const QString& name) const {
        return !rows(u"postgres"_qs,
                     u"SELECT 1 FROM pg_database WHERE datname = "_qs + quoted(name))
                    .isEmpty();
    }

    // Comparing the whole list before and after an operation also reveals a leftover database
    // whose name the test could not know.
    QStringList databaseNames() const {
        QStringList names;
        for (const QStringList& row : rows(u"postgres"_qs, u"SELECT datname FROM pg_database"_qs))
            names << row.first();
        return names;
    }

    // A fresh Orsel_Person with one table of people, named in both letter cases.
    void createPeople(const QStringList& people) const {
        // DROP is refused while a session is connected to the database, so callers must have
        // closed theirs before they come here.
        if (databaseExists(kDatabase))
            carryOut(u"DROP DATABASE "_qs + kDatabase);
        carryOut(u"CREATE DATABASE "_qs + kDatabase);
        const engine::Deadline unlimited;
        const AdminConnection connection(targetOf(kDatabase), unlimited);
        // Unquoted, the collation's name is folded to lower case by the server, and the statement
        // fails unless the new database already has a collation of that name.
        connection.exec(u"CREATE TABLE t_person (PersonID INTEGER PRIMARY KEY, "
                        u"Name VARCHAR(50) COLLATE Chinese_PRC_CI_AS NOT NULL, Photo bytea)"_qs);
        // Keys start at 1 and follow the list, so people() returns the names in the order given.
        // Each photo is the two bytes 00 and ff, a zero and a byte outside ASCII. An empty list
        // leaves an empty table, enough for tests that only need a database to restore over.
        for (int i = 0; i < people.size(); ++i)
            connection.exec(u"INSERT INTO t_person VALUES ($1, $2, '\\x00ff')"_qs,
                            {QString::number(i + 1), people.at(i)});
    }

    QStringList people() const {
        QStringList names;
        for (const QStringList& row :
             rows(kDatabase, u"SELECT Name FROM t_person ORDER BY PersonID"_qs))
            names << row.first();
        return names;
    }

    // Gives a path in the test's own temporary folder, outside the system root that
    // backupGoesWhereTheDiskSays looks into.
    QString backupPath(const QString& name) const { return files_.filePath(name); }

    // Started once in initTestCase and kept for every test.
    std::unique_ptr<test_support::LocalPostgres> server_;
    // Points at the catalog master; targetOf derives the targets for single databases from it.
    ServerTarget target_;
    // Lives as long as the test object, so a file such as kept.dbk written for one data row is
    // still there for the next.
    QTemporaryDir files_;
    // Replaced before each test function and each data row, so nothing written below the system
    // root carries over.
    std::unique_ptr<test_support::TestSystemRoot> root_;

private slots:
    void initTestCase() {
        // The login may create databases and nothing more, as an installation's login.
        try {
            server_ = std::make_unique<test_support::LocalPostgres>(
                test_support::LocalPostgres::Options{u"hr"_qs, kPassword, /*flushCommits=*/false});
        } catch (const os::Error& error) {
            // A failure in initTestCase makes Qt Test skip the test functions, so a server that
            // can't start is reported once with its own message.
            QFAIL(qPrintable(error.message()));
        }
        target_ = engine::postgres::serverTarget(server_->engineConnectionString(u"master"_qs));
        QVERIFY(files_.isValid());
    }

    // Qt Test calls this before every data row but after the _data function has run, so root_ must
    // not be used while rows are being built.
    void init() { root_ = std::make_unique<test_support::TestSystemRoot>(); }
    void cleanup() { root_.reset(); }

    void createdDatabaseComparesIgnoringCase() {
        // The statement carries a Windows file name, a size and a collation, none of which may
        // stop the database from being created.
        carryOut(u"CREATE DATABASE Orsel_Case ON (NAME = Orsel_Case, FILENAME = "
                 u"'d:\\data\\Orsel_Case.mdf', SIZE = 1) COLLATE Chinese_PRC_CI_AS"_qs);
        QVERIFY(databaseExists(u"Orsel_Case"_qs));
        const engine::Deadline unlimited;
        const AdminConnection connection(targetOf(u"Orsel_Case"_qs), unlimited);
        connection.exec(u"CREATE TABLE t_user (UserCode VARCHAR(20) COLLATE Chinese_PRC_CI_AS "
                        u"PRIMARY KEY)"_qs);
        connection.exec(u"INSERT INTO t_user VALUES ('Admin')"_qs);
        // The search in capitals finds the row, and the answer keeps the stored spelling Admin:
        // only the comparison ignores letter case.
        QCOMPARE(connection.exec(u"SELECT UserCode FROM t_user WHERE UserCode = 'ADMIN'"_qs),
                 engine::postgres::TextRows{{u"Admin"_qs}});
        // The unique key takes letter case as the same text.
        try {
            connection.exec(u"INSERT INTO t_user VALUES ('admin')"_qs);
            // QFAIL records the failure and returns; it throws nothing that the catch below could
            // take for the expected error.
            QFAIL("a second admin was accepted");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), ErrorCode::ConstraintViolated);
        }
        // The file clauses mean nothing to the server and are kept as the database's comment.
        const QString comment =
            rows(u"postgres"_qs, u"SELECT shobj_description(oid, 'pg_database') FROM pg_database "
                                 u"WHERE datname = 'Orsel_Case'"_qs)
                .first()
                .first();
        QVERIFY2(comment.contains(u"Orsel_Case.mdf"_qs), qPrintable(comment));
    }

    // LIKE on a column of the nondeterministic collation: what docs/postgresql.md tells a client
    // to write works, and what PostgreSQL refuses is refused (lower() keeps the collation).
    void likeOnTheChineseCollationAsDocumented_data() {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("found"); // empty: refused
        QTest::newRow("plain LIKE") << u"UserCode LIKE 'ad%'"_qs << QString();
        QTest::newRow("lower() LIKE lower()")
            << u"lower(UserCode) LIKE lower('AD%')"_qs << QString();
        QTest::newRow("deterministic LIKE")
            << u"UserCode COLLATE \"zh-x-icu\" LIKE 'Ad%'"_qs << u"Admin"_qs;
        QTest::newRow("deterministic LIKE counts letter case")
            << u"UserCode COLLATE \"zh-x-icu\" LIKE 'ad%'"_qs << u"none"_qs;
        QTest::newRow("deterministic ILIKE")
            << u"UserCode COLLATE \"zh-x-icu\" ILIKE 'aD%'"_qs << u"Admin"_qs;
    }

    void likeOnTheChineseCollationAsDocumented() {
        QFETCH(QString, condition);
        QFETCH(QString, found);
        carryOut(u"CREATE DATABASE Orsel_Like COLLATE Chinese_PRC_CI_AS"_qs);
        // Dropped after the connection below has ended, however the test ends.
        const auto drop = qScopeGuard([this] {
            try {
                carryOut(u"DROP DATABASE Orsel_Like"_qs);
            } catch (const EngineError&) {
            }
        });
        const engine::Deadline unlimited;
        const AdminConnection connection(targetOf(u"Orsel_Like"_qs), unlimited);
        connection.exec(u"CREATE TABLE t_user (UserCode VARCHAR(20) COLLATE Chinese_PRC_CI_AS)"_qs);
        connection.exec(u"INSERT INTO t_user VALUES ('Admin')"_qs);
        QString read;
        try {
            const engine::postgres::TextRows rows =
                connection.exec(u"SELECT UserCode FROM t_user WHERE "_qs + condition);
            read = rows.isEmpty() ? u"none"_qs : rows.first().first();
        } catch (const EngineError& e) {
            QVERIFY2(e.message().contains(u"nondeterministic collations are not supported"_qs),
                     qPrintable(e.message()));
        }
        QCOMPARE(read, found);
    }

    void createRefused_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<ErrorCode>("code");
        // Differs only in case from Orsel_Case2, which createRefused makes first. The server
        // itself compares names exactly and would accept both, so the refusal has to come from the
        // engine.
        QTest::newRow("a name that exists in another letter case")
            << u"CREATE DATABASE ORSEL_CASE2"_qs << ErrorCode::DatabaseExists;
        QTest::newRow("the catalog") << u"CREATE DATABASE Master"_qs << ErrorCode::DatabaseExists;
        QTest::newRow("an unknown collation")
            << u"CREATE DATABASE Orsel_Latin COLLATE Latin1_General_CS_AS"_qs
            << ErrorCode::StatementInvalid;
        // These characters take three bytes each in UTF-8, so 21 of them fill PostgreSQL's usual
        // limit of 63 bytes and this name is longer. The server would cut such a name short with
        // only a notice.
        QTest::newRow("a name longer than the server keeps")
            << u"CREATE DATABASE 人事档案人事档案人事档案人事档案人事档案人事档案人事档案"_qs
            << ErrorCode::StatementInvalid;
    }

    void createRefused() {
        QFETCH(QString, statement);
        QFETCH(ErrorCode, code);
        if (!databaseExists(u"Orsel_Case2"_qs))
            carryOut(u"CREATE DATABASE Orsel_Case2"_qs);
        // Taken after Orsel_Case2 has been made, so the only change the comparison can find is one
        // caused by the refused statement.
        const QStringList before = databaseNames();
        QCOMPARE(failureOf(statement), code);
        QCOMPARE(databaseNames(), before);
    }

    void dropFindsNamesIgnoringCase() {
        carryOut(u"CREATE DATABASE Orsel_Drop1"_qs);
        carryOut(u"CREATE DATABASE Orsel_Drop2"_qs);
        // One statement drops two databases, each named in a letter case other than the stored
        // one.
        carryOut(u"DROP DATABASE orsel_drop1, ORSEL_DROP2"_qs);
        QVERIFY(!databaseExists(u"Orsel_Drop1"_qs));
        QVERIFY(!databaseExists(u"Orsel_Drop2"_qs));
    }

    void dropRefused_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("a database that does not exist")
            << u"DROP DATABASE Orsel_Nowhere"_qs << ErrorCode::DatabaseMissing;
        QTest::newRow("a database in use")
            << u"DROP DATABASE Orsel_Used"_qs << ErrorCode::DatabaseInUse;
        // The catalog gives StatementFailed and not DatabaseMissing, so it is told apart from a
        // name that isn't there.
        QTest::newRow("the catalog") << u"DROP DATABASE master"_qs << ErrorCode::StatementFailed;
    }

    void dropRefused() {
        QFETCH(QString, statement);
        QFETCH(ErrorCode, code);
        if (!databaseExists(u"Orsel_Used"_qs))
            carryOut(u"CREATE DATABASE Orsel_Used"_qs);
        const engine::Deadline unlimited;
        // This open session is what makes Orsel_Used a database in use for the second row; the
        // other rows simply run beside it. It must live until the last check.
        const AdminConnection session(targetOf(u"Orsel_Used"_qs), unlimited);
        QCOMPARE(failureOf(statement), code);
        QVERIFY(databaseExists(u"Orsel_Used"_qs));
    }

    void backupRestoresWhatItHeld() {
        createPeople({u"张三"_qs, u"Li Si"_qs});
        const QString path = backupPath(u"people.dbk"_qs);
        // The header is then read from the file's first kBackupHeaderSize bytes alone: it must
        // decode without the dump, name the kind of image and carry the database's name in its
        // original spelling.
        carryOut(backupStatement(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<engine::BackupHeader> header =
            engine::decodeBackupHeader(file.read(engine::kBackupHeaderSize));
        QVERIFY(header);
        QCOMPARE(header->image, engine::BackupImage::PostgresDump);
        QCOMPARE(header->database, kDatabase);
        // Neither the group nor other users may read the backup, which holds everything the
        // database does.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        const QStringList databasesBefore = databaseNames();
        // Altering the names after the backup makes a restore that did nothing visible: people()
        // would return changed twice.
        rows(kDatabase, u"UPDATE t_person SET Name = 'changed'"_qs);
        // The name in capitals must find the existing Orsel_Person. The unchanged list of names
        // further down shows that no second database ORSEL_PERSON appeared and that the stored
        // spelling survived.
        carryOut(restoreStatement(path, u"ORSEL_PERSON"_qs));
        QCOMPARE(people(), (QStringList{u"张三"_qs, u"Li Si"_qs}));
        QCOMPARE(rows(kDatabase, u"SELECT Photo FROM t_person WHERE PersonID = 1"_qs).first(),
                 QStringList{u"\\x00ff"_qs});
        QCOMPARE(databaseNames(), databasesBefore);
    }

    // The place column is relative because root_ does not exist yet when rows are built. A drive
    // letter leads to a folder of that letter, so d:\BackData ends in drives/d/BackData, while a
    // bare file name goes to the engine's own backup folder.
    void backupGoesWhereTheDiskSays_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("place"); // below the system root
        QTest::newRow("a drive's folder")
            << u"d:\\BackData\\备份Orsel_Person.dbk"_qs
            << u"var/lib/vevuvevod/drives/d/BackData/备份Orsel_Person.dbk"_qs;
        QTest::newRow("a name without a folder")
            << u"Orsel_Person.dbk"_qs
            << u"var/lib/vevuvevod/engine/PostgreSQL/backup/Orsel_Person.dbk"_qs;
    }

    void backupGoesWhereTheDiskSays() {
        QFETCH(QString, disk);
        QFETCH(QString, place);
        createPeople({u"王五"_qs});
        // The folder has to exist beforehand, since a backup into a missing folder fails with
        // FileError, as backupRefused checks.
        QVERIFY(QDir().mkpath(QFileInfo(root_->path(place)).path()));
        carryOut(backupStatement(disk));
        QVERIFY(QFileInfo(root_->path(place)).isFile());
        // Nothing else is left beside it.
        QCOMPARE(QDir(QFileInfo(root_->path(place)).path())
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(place).fileName()});
        // With the table emptied, only a restore that resolves the same DISK text to the same file
        // can bring the person back.
        rows(kDatabase, u"DELETE FROM t_person"_qs);
        carryOut(restoreStatement(disk));
        QCOMPARE(people(), QStringList{u"王五"_qs});
    }

    void backupRefused_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<ErrorCode>("code");
        const QString path = backupPath(u"kept.dbk"_qs);
        // This statement is written out because backupStatement would add WITH INIT, whose absence
        // is the point of the row.
        QTest::newRow("over a backup without INIT")
            << u"BACKUP DATABASE Orsel_Person TO DISK = "_qs + quoted(path) << ErrorCode::FileError;
        // INIT is given here, yet the file must survive: the option covers replacing a backup, not
        // a file of another kind.
        QTest::newRow("over a file that is no backup")
            << backupStatement(backupPath(u"notes.txt"_qs)) << ErrorCode::FileError;
        QTest::newRow("into a folder that does not exist")
            << backupStatement(backupPath(u"nowhere/x.dbk"_qs)) << ErrorCode::FileError;
        QTest::newRow("of a database that does not exist")
            << backupStatement(backupPath(u"none.dbk"_qs), u"Orsel_Nowhere"_qs)
            << ErrorCode::DatabaseMissing;
    }

    void backupRefused() {
        QFETCH(QString, statement);
        QFETCH(ErrorCode, code);
        createPeople({u"赵六"_qs});
        const QString kept = backupPath(u"kept.dbk"_qs);
        // Written on the first row only; later rows find it in files_, since refused statements
        // must leave it in place.
        if (!QFile::exists(kept))
            carryOut(backupStatement(kept));
        QVERIFY(test_support::writeFile(backupPath(u"notes.txt"_qs), "notes"));
        // Hidden files are listed too, so a partial file left under a dotted name would show in
        // the comparison after the failure.
        const QStringList files = QDir(files_.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(failureOf(statement), code);
        QCOMPARE(QDir(files_.path()).entryList(QDir::Files | QDir::Hidden), files);
        QCOMPARE(test_support::fileContent(backupPath(u"notes.txt"_qs)), QByteArray("notes"));
    }

    void backupStoppedAtItsDeadline() {
        createPeople({u"孙七"_qs});
        // A session that holds the table keeps the dump waiting for it past the deadline.
        const engine::Deadline unlimited;
        const AdminConnection holder(targetOf(kDatabase), unlimited);
        // Without an explicit transaction the lock would end with its own statement. ACCESS
        // EXCLUSIVE conflicts even with the lock that plain reading takes, so the dump can't start
        // on the table. When holder closes at the end of the test, the lock goes with it.
        holder.exec(u"BEGIN"_qs);
        holder.exec(u"LOCK TABLE t_person IN ACCESS EXCLUSIVE MODE"_qs);
        const QString folder = backupPath(u"slow"_qs);
        QVERIFY(QDir().mkpath(folder));
        // Parsed here and passed to the engine directly, because the carryOut helper sets a
        // deadline of 120 where this test needs 1.
        const std::optional<engine::AdminStatement> backup =
            engine::parseAdminStatement(backupStatement(folder + u"/slow.dbk"_qs));
        try {
            engine::postgres::carryOut(*backup, target_, 0, engine::Deadline::in(1));
            QFAIL("the backup went past its deadline");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), ErrorCode::Timeout);
        }
        // An empty folder shows that the unfinished backup file was removed when the time ran out.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void restoreRefusedLeavesTheDatabase_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("database");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("a file that is no backup")
            << u"notes.txt"_qs << kDatabase << ErrorCode::BackupUnreadable;
        QTest::newRow("a damaged backup")
            << u"damaged.dbk"_qs << kDatabase << ErrorCode::BackupUnreadable;
        QTest::newRow("a file that does not exist")
            << u"missing.dbk"_qs << kDatabase << ErrorCode::BackupUnreadable;
        // The file itself is a sound backup, but of Orsel_Other, so it is refused for its origin
        // and not as unreadable.
        QTest::newRow("another database's backup")
            << u"other.dbk"_qs << kDatabase << ErrorCode::NotBackupOfDatabase;
        // The backup is of Orsel_Person, so both the missing target and the differing name could
        // be reported; the missing database must win.
        QTest::newRow("a database that does not exist")
            << u"people.dbk"_qs << u"Orsel_Nowhere"_qs << ErrorCode::DatabaseMissing;
    }

    void restoreRefusedLeavesTheDatabase() {
        QFETCH(QString, file);
        QFETCH(QString, database);
        QFETCH(ErrorCode, code);
        createPeople({u"周八"_qs});
        QVERIFY(test_support::writeFile(backupPath(u"notes.txt"_qs), "notes"));
        carryOut(backupStatement(backupPath(u"people.dbk"_qs)));
        // QFile::copy never overwrites. The second condition accepts a damaged.dbk that is already
        // there.
        QVERIFY(QFile::copy(backupPath(u"people.dbk"_qs), backupPath(u"damaged.dbk"_qs)) ||
                QFile::exists(backupPath(u"damaged.dbk"_qs)));
        QVERIFY(flipLastByte(backupPath(u"damaged.dbk"_qs)));
        if (!databaseExists(u"Orsel_Other"_qs))
            carryOut(u"CREATE DATABASE Orsel_Other"_qs);
        carryOut(backupStatement(backupPath(u"other.dbk"_qs), u"Orsel_Other"_qs));
        // The backup holds 周八 and the database now 吴九, so the name read afterwards tells whether
        // the old database is still serving or was replaced.
        rows(kDatabase, u"UPDATE t_person SET Name = '吴九'"_qs);
        const QStringList databasesBefore = databaseNames();

        QCOMPARE(failureOf(restoreStatement(backupPath(file), database)), code);
        QCOMPARE(people(), QStringList{u"吴九"_qs});
        QCOMPARE(databaseNames(), databasesBefore);
        // Needed before the next row: copy would leave an existing file alone, and flipping its
        // last byte a second time would turn it back into a readable backup.
        QFile::remove(backupPath(u"damaged.dbk"_qs));
    }

    void restoreWaitsForExclusiveUse() {
        createPeople({u"郑十"_qs});
        const QString path = backupPath(u"in-use.dbk"_qs);
        carryOut(backupStatement(path));
        rows(kDatabase, u"DELETE FROM t_person"_qs);
        const QStringList databasesBefore = databaseNames();
        {
            const engine::Deadline unlimited;
            const AdminConnection session(targetOf(kDatabase), unlimited);
            // The open session blocks the restore, which gives up with DatabaseInUse. The count of
            // 0 from the same session then shows that it was neither cut off nor moved to restored
            // data.
            QCOMPARE(failureOf(restoreStatement(path)), ErrorCode::DatabaseInUse);
            QCOMPARE(session.exec(u"SELECT count(*) FROM t_person"_qs).first().first(), u"0"_qs);
        }
        QCOMPARE(databaseNames(), databasesBefore);
        // The same statement succeeds once the inner block has closed the session, so the refusal
        // left nothing behind that stands in its way.
        carryOut(restoreStatement(path));
        QCOMPARE(people(), QStringList{u"郑十"_qs});
    }

    void seedBackupRestores() {
        // RESTORE needs an existing database of that name, so an empty Orsel_Person is made first;
        // the seed then replaces its contents, t_person included.
        createPeople({});
        carryOut(restoreStatement(QStringLiteral(SEED_BACKUP)));
        QCOMPARE(rows(kDatabase, u"SELECT DeptName FROM t_dept WHERE DeptID = 6"_qs).first(),
                 QStringList{u"生产一车间"_qs});
        QCOMPARE(rows(kDatabase, u"SELECT ParamValue FROM t_param WHERE ParamName = 'deptid'"_qs),
                 engine::postgres::TextRows{{u"6"_qs}});
        QCOMPARE(rows(kDatabase, u"SELECT count(*) FROM t_limit WHERE UserCode = 'ADMIN' AND "
                                 u"CanDelete"_qs),
                 engine::postgres::TextRows{{u"6"_qs}});
        // The whole result is compared, so the seed must hold exactly one user: an administrator,
        // not disabled, whose login time is a timestamp column and not text.
        QCOMPARE(
            rows(kDatabase, u"SELECT IsAdmin, Disabled, pg_typeof(LastLogin)::text FROM "
                            u"t_user"_qs),
            (engine::postgres::TextRows{{u"t"_qs, u"f"_qs, u"timestamp without time zone"_qs}}));
        // The backslash makes the underscore literal; without it LIKE would take it for any single
        // character.
        QCOMPARE(rows(kDatabase, u"SELECT indexname FROM pg_indexes WHERE indexname LIKE 'ix\\_%' "
                                 u"ORDER BY 1"_qs),
                 (engine::postgres::TextRows{
                     {u"ix_log_time"_qs}, {u"ix_person_dept"_qs}, {u"ix_work_person"_qs}}));
        // Each provider that has a preset query must get at least one row from the seed, which
        // ties the catalogue's SQL to the seed's tables. Providers without one are skipped.
        for (const appserver::ProviderDefinition& provider : appserver::providerCatalogue()) {
            if (!provider.presetSql.isEmpty())
                QVERIFY(!rows(kDatabase, provider.presetSql).isEmpty());
        }
    }

    // What clients made on the embedded engine moves with its declared types, identity, key,
    // collation, checks, index and rows: the backup is made by seed-backup from a script of their
    // statements.
    void embeddedDatabaseMoves() {
        QTemporaryDir work;
        const QString script = work.filePath(u"made.sql"_qs);
        const QString backup = work.filePath(u"made.dbk"_qs);
        QVERIFY(test_support::writeFile(
            script, "CREATE TABLE t_Pay (PayID int IDENTITY(10, 1) PRIMARY KEY, Code varchar(10) "
                    "COLLATE Chinese_PRC_CI_AS NOT NULL UNIQUE, Amount "
                    "money NOT NULL DEFAULT 0, "
                    "Paid bit NOT NULL DEFAULT 0, PaidOn datetime, Rate decimal(5,2) CHECK "
                    "(Rate >= 0))\n"
                    "CREATE INDEX ix_pay_on ON t_Pay (PaidOn)\n"
                    "INSERT INTO t_Pay (Code, Amount, Paid, PaidOn, Rate) VALUES ('a1', 12.5, 1, "
                    "'2024-05-12 14:03:05', 1.25)\n"
                    "INSERT INTO t_Pay (Code, Amount) VALUES ('a2', 3)\n"));
        QProcess tool;
        tool.start(QStringLiteral(SEED_BACKUP_PROGRAM), {script, backup});
        QVERIFY(tool.waitForFinished(-1));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        createPeople({});
        carryOut(restoreStatement(backup));

        QCOMPARE(rows(kDatabase, u"SELECT a.attname, col_description(a.attrelid, a.attnum) FROM "
                                 u"pg_attribute AS a WHERE a.attrelid = 't_pay'::regclass AND "
                                 u"a.attnum > 0 ORDER BY a.attnum"_qs),
                 (engine::postgres::TextRows{{u"payid"_qs, u"tsql:int"_qs},
                                             {u"code"_qs, u"tsql:varchar(10)"_qs},
                                             {u"amount"_qs, u"tsql:money"_qs},
                                             {u"paid"_qs, u"tsql:bit"_qs},
                                             {u"paidon"_qs, u"tsql:datetime"_qs},
                                             {u"rate"_qs, u"tsql:decimal(5,2)"_qs}}));
        rows(kDatabase, u"INSERT INTO t_pay (code) VALUES ('a3')"_qs);
        QCOMPARE(
            rows(kDatabase, u"SELECT payid, code, amount, paid, paidon, rate FROM t_pay "
                            u"ORDER BY payid"_qs),
            (engine::postgres::TextRows{
                {u"10"_qs, u"a1"_qs, u"12.5000"_qs, u"t"_qs, u"2024-05-12 14:03:05"_qs, u"1.25"_qs},
                {u"11"_qs, u"a2"_qs, u"3.0000"_qs, u"f"_qs, QString(), QString()},
                {u"12"_qs, u"a3"_qs, u"0.0000"_qs, u"f"_qs, QString(), QString()}}));
        QCOMPARE(rows(kDatabase, u"SELECT indexname FROM pg_indexes WHERE tablename = 't_pay' AND "
                                 u"indexname LIKE 'ix\\_%'"_qs),
                 engine::postgres::TextRows{{u"ix_pay_on"_qs}});
        for (const QString& refused : {u"INSERT INTO t_pay (code) VALUES ('A1')"_qs,
                                       u"INSERT INTO t_pay (code, rate) VALUES ('a9', -1)"_qs}) {
            try {
                rows(kDatabase, refused);
                QFAIL(qPrintable(refused));
            } catch (const EngineError& e) {
                QCOMPARE(e.code(), ErrorCode::ConstraintViolated);
            }
        }
        // A money column is a currency field, as on the embedded engine.
        engine::Connection connection(server_->engineConnectionString(kDatabase));
        engine::Query query(connection);
        query.setSql(u"SELECT amount, paid FROM t_pay"_qs);
        query.open();
        QCOMPARE(query.fields().value(0).type, engine::FieldType::Currency);
        QCOMPARE(query.fields().value(1).type, engine::FieldType::Boolean);
    }

    // Each row breaks one kind of rule, and all must arrive as ConstraintViolated: primary key,
    // unique column, foreign key, check and not-null. This shows that the constraints came through
    // the restore along with the data.
    void seedConstraintsHold_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("a key taken in another letter case")
            << u"INSERT INTO t_user (UserCode, UserName) VALUES ('ADMIN', 'x')"_qs
            << ErrorCode::ConstraintViolated;
        QTest::newRow("a unique code") << u"INSERT INTO t_dept (DeptID, DeptCode, DeptName) "
                                          u"VALUES (7, '01', 'x')"_qs
                                       << ErrorCode::ConstraintViolated;
        QTest::newRow("a reference") << u"INSERT INTO t_person (PersonID, PersonCode, Name, "
                                        u"DeptID) VALUES (1, 'P1', 'x', 99)"_qs
                                     << ErrorCode::ConstraintViolated;
        QTest::newRow("a check") << u"INSERT INTO t_person (PersonID, PersonCode, Name, Sex) "
                                    u"VALUES (1, 'P1', 'x', 'x')"_qs
                                 << ErrorCode::ConstraintViolated;
        QTest::newRow("a value required")
            << u"INSERT INTO t_dept (DeptID, DeptCode) VALUES (7, '07')"_qs
            << ErrorCode::ConstraintViolated;
    }

    void seedConstraintsHold() {
        QFETCH(QString, sql);
        QFETCH(ErrorCode, code);
        // Relies on Orsel_Person being on the server already. The table made by createPeople comes
        // without t_dept, so its presence means that the seed is loaded. A refused insert changes
        // nothing, which lets one restore serve all rows.
        if (rows(kDatabase, u"SELECT 1 FROM pg_tables WHERE tablename = 't_dept'"_qs).isEmpty())
            carryOut(restoreStatement(QStringLiteral(SEED_BACKUP)));
        try {
            rows(kDatabase, sql);
            QFAIL("the change was accepted");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), code);
        }
    }

    void seedDefaultsApply() {
        // Starts from a fresh restore because the test adds rows of its own and expects the single
        // person it inserts to be the only one.
        createPeople({});
        carryOut(restoreStatement(QStringLiteral(SEED_BACKUP)));
        // Leaves out State, just as the next insert leaves out IsAdmin and Password, so the values
        // read back can only come from the column defaults in the seed.
        rows(kDatabase,
             u"INSERT INTO t_person (PersonID, PersonCode, Name) VALUES (1, 'P1', '李')"_qs);
        rows(kDatabase, u"INSERT INTO t_user (UserCode, UserName) VALUES ('clerk', '文员')"_qs);
        QCOMPARE(rows(kDatabase, u"SELECT State FROM t_person"_qs),
                 engine::postgres::TextRows{{u"在职"_qs}});
        QCOMPARE(
            rows(kDatabase, u"SELECT IsAdmin, Password FROM t_user WHERE UserCode = 'CLERK'"_qs),
            (engine::postgres::TextRows{{u"f"_qs, u""_qs}}));
    }
};

// Runs the slots in the order of their declaration with a QCoreApplication, so no display is
// needed. The include after it supplies the meta-object code, which a Q_OBJECT class declared in a
// .cpp file needs to link.
QTEST_GUILESS_MAIN(TestPostgresAdministration)
#include "tst_postgres_administration.moc"
