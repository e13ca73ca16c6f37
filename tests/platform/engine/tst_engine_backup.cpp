// BACKUP DATABASE and RESTORE DATABASE: backup files, their checks, exclusive use, online backups
// and backups that are killed midway.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/detail/backup_file.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/query.h"
#include "engine_fixture.h"
#include "file_helpers.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>

using engine::Command;
using engine::Connection;
using engine::EngineError;
using engine::ErrorCode;
using engine::Query;

namespace {

// Runs BACKUP and RESTORE through short-lived connections to master and then judges them by what
// can be observed: the rows in the database, the files in the folders and the error code. The
// usual path is to back up, change the rows, restore or fail to, and see which rows are there.
// Connections must be closed before a restore, since it needs the database to itself; the helpers
// here therefore open one per call. Writer supplies a load running beside a backup, and the child
// process supplies a foreign connection or a backup that can be killed.
const QString kDatabase = QStringLiteral("Orsel_Person");
// A path as the statements take it. The tests look for the same file through local(), as
// "backdata/..." below the folder of drive D:.
const QString kBackup = QStringLiteral("d:\\backdata\\备份Orsel_Person2024-3-5.dbk");

// Takes its own copy, as replace() changes the text in place. O'Brien becomes 'O''Brien'.
QString quoted(QString path) {
    return u'\'' + path.replace(u'\'', u"''"_qs) + u'\'';
}

// Tests rely on WITH INIT standing at the end: one chops it off, another inserts a second file
// before it.
QString backupStatement(const QString& path, const QString& database = kDatabase) {
    return u"BACKUP DATABASE "_qs + database + u" TO DISK = "_qs + quoted(path) + u" WITH INIT"_qs;
}

QString restoreStatement(const QString& path) {
    return u"RESTORE DATABASE "_qs + kDatabase + u" FROM DISK = "_qs + quoted(path);
}

// Backups and restores of the larger tables take longer than a statement's usual limit.
void execute(const QString& catalog, const QString& text) {
    EngineFixture::execute(catalog, text, {}, 3000);
}

// Gives the code of the engine's error. Success is reported as NotOpen, a code none of the tests
// expects, so a statement that wrongly succeeds fails the comparison.
ErrorCode failureOf(const QString& text) {
    try {
        execute(QStringLiteral("master"), text);
    } catch (const EngineError& e) {
        return e.code();
    }
    return ErrorCode::NotOpen; // no failure at all
}

// One text per row with the fields joined by "|", such as "1|a". The connection closes on return,
// so reading rows does not block a later restore.
QStringList rows(const QString& sql) {
    Connection connection(EngineFixture::connectionString(kDatabase));
    Query query(connection);
    query.setSql(sql);
    QStringList result;
    for (query.open(); !query.eof(); query.next()) {
        QStringList values;
        for (int i = 0; i < query.fieldCount(); ++i)
            values << query.value(i).toString();
        result << values.join(u'|');
    }
    return result;
}

// Makes the header of the backup file at file name database instead. False when it cannot.
bool renameBackup(const QString& file, const QString& database) {
    QFile backup(file);
    if (!backup.open(QIODevice::ReadWrite))
        return false;
    std::optional<engine::BackupHeader> header =
        engine::decodeBackupHeader(backup.read(engine::kBackupHeaderSize));
    if (!header)
        return false;
    header->database = database;
    return backup.seek(0) &&
           backup.write(engine::encodeBackupHeader(*header)) == engine::kBackupHeaderSize;
}

// Commits transactions of three rows each on a connection of its own, without pause, until told
// to stop.
class Writer {
public:
    Writer()
        : thread_([this] { run(); }) {}
    // The thread uses the members, so it has to be joined before they go.
    ~Writer() { stop(); }

    // The number of the last transaction known to be committed, 0 before the first. As numbers run
    // from 1 without gaps, it is also their count.
    qint64 committed() const { return committed_; }
    // It has stopped, told to or by an error.
    bool ended() const { return ended_; }
    // Read once it has ended.
    QString error() const { return error_; }
    // The flag is looked at between transactions, so the one under way is completed. The
    // joinable() check lets the destructor call this again after an explicit stop.
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run() {
        try {
            // Opened inside the thread, so the connection is used by this thread alone.
            Connection connection(EngineFixture::connectionString(kDatabase));
            Command insert(connection);
            insert.setCommandText(QStringLiteral("INSERT INTO w (txn, part) VALUES (?, ?)"));
            insert.setPrepared(true);
            for (qint64 txn = 1; !stopping_; ++txn) {
                connection.beginTransaction();
                for (int part = 1; part <= 3; ++part) {
                    insert.setParameters({txn, part});
                    insert.execute();
                }
                connection.commit();
                // Set only after the commit returned, so a number seen by the test is in the
                // database for certain.
                committed_ = txn;
            }
        } catch (const os::Error& e) {
            error_ = e.message();
        }
        // Set last, after error_, which is a plain string: whoever sees ended_ true can read
        // error_ without a race. It is set after an error too, so that waiting for the first
        // commit cannot go on in vain.
        ended_ = true;
    }

    std::atomic<bool> stopping_ = false;
    std::atomic<bool> ended_ = false;
    std::atomic<qint64> committed_ = 0;
    QString error_;
    // Must stay the last member: the thread starts during construction and uses the ones above,
    // which have to be initialised by then.
    std::thread thread_;
};

} // namespace

class TestEngineBackup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void restoreBringsBackExactlyTheBackup();
    void laterBackupReplacesTheFile();
    void backupWithoutInitKeepsAnExistingFile();
    void restoreChecksTheFileFirst_data();
    void restoreChecksTheFileFirst();
    void restoreWhileConnectedFails();
    void restoreRefusesWhatNoDatabaseHolds_data();
    void restoreRefusesWhatNoDatabaseHolds();
    void restoreTakesViewsAndTriggersOfBuiltInFunctions();
    void restoreWhileAnotherProcessIsConnectedFails();
    void backupWhileWriterCommitsIsConsistent();
    void killedBackupLeavesNoPartialFile();
    void pathsWithSingleQuotes();
    void backupFailures_data();
    void backupFailures();
    void backupReplacesOnlyBackups_data();
    void backupReplacesOnlyBackups();
    void linksPlantedAtTemporaryNamesAreNotFollowed();

private:
    QString local(const QString& relative) const { return fixture_->drivePath(relative); }
    // Adds rows to table w to make the database large enough for a backup to take noticeable time.
    void fill(int rows, int blobSize);

    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineBackup::initTestCase() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
    QVERIFY(QDir().mkpath(local(u"backdata"_qs)));
}

void TestEngineBackup::init() {
    // The file names given here are the ones tests later look for in the data folder, case
    // included.
    execute(QStringLiteral("master"),
            QStringLiteral("create database Orsel_Person ON (NAME = 'Orsel_Person', "
                           "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG "
                           "ON (NAME = 'Orsel_Person_Log', FILENAME = "
                           "'d:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = 10%) COLLATE "
                           "Chinese_PRC_CI_AS"));
    // The index on code is ordered by the database's collation, which the backup's check must
    // know.
    execute(kDatabase, QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT, "
                                      "code TEXT COLLATE Chinese_PRC_CI_AS UNIQUE);"
                                      "INSERT INTO t VALUES (1, 'a', '甲'), (2, 'b', '乙');"
                                      "CREATE TABLE w (txn INTEGER, part INTEGER, data BLOB);"));
}

// Drops all databases and not just the usual one, because some tests create "Other" as well. The
// backup folder is removed and made anew, so no backup is left for the next test to find.
void TestEngineBackup::cleanup() {
    fixture_->dropAllDatabases();
    QDir(local(u"backdata"_qs)).removeRecursively();
    QDir().mkpath(local(u"backdata"_qs));
}

void TestEngineBackup::fill(int count, int blobSize) {
    // The recursive query counts from 1 to count, giving one row each; fill(2000, 2000) adds about
    // 4 MB. The rows get txn 0, which sets them apart from those of Writer, whose numbers start at
    // 1.
    execute(kDatabase, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                      "FROM n WHERE i < %1) INSERT INTO w SELECT 0, i, "
                                      "randomblob(%2) FROM n")
                           .arg(count)
                           .arg(blobSize));
}

void TestEngineBackup::restoreBringsBackExactlyTheBackup() {
    execute(QStringLiteral("master"), backupStatement(kBackup));
    QVERIFY(QFileInfo::exists(local(u"backdata/备份Orsel_Person2024-3-5.dbk"_qs)));
    // A deleted row, an added row and a new table: the restore has to undo all three.
    execute(kDatabase,
            QStringLiteral("DELETE FROM t WHERE k = 1; INSERT INTO t VALUES (3, 'c', '丙');"
                           "CREATE TABLE later (x)"));
    execute(QStringLiteral("master"), restoreStatement(kBackup));

    // Hidden files are listed too, so anything a restore left beside the two database files would
    // show up here.
    QCOMPARE(QDir(local(u"data"_qs)).entryList(QDir::Files | QDir::Hidden),
             QStringList({"Orsel_Person.MDF", "Orsel_Person_Log.LDF"}));
    // The log file exists under the name it was given but holds nothing.
    QCOMPARE(QFileInfo(local(u"data/Orsel_Person_Log.LDF"_qs)).size(), 0);
    QCOMPARE(rows(u"SELECT k, v FROM t ORDER BY k"_qs), QStringList({"1|a", "2|b"}));
    QCOMPARE(rows(u"SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"_qs),
             QStringList({"t", "w"}));
}

void TestEngineBackup::laterBackupReplacesTheFile() {
    execute(QStringLiteral("master"), backupStatement(kBackup));
    execute(kDatabase, QStringLiteral("UPDATE t SET v = 'later'"));
    execute(QStringLiteral("master"), backupStatement(kBackup));
    execute(kDatabase, QStringLiteral("DELETE FROM t"));
    execute(QStringLiteral("master"), restoreStatement(kBackup));
    // "later" was written between the two backups, so it can only come from the second; the first
    // would bring back a and b.
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"later", "later"}));
    // One entry, hidden files included: the second backup took the place of the first and left no
    // temporary file.
    QCOMPARE(QDir(local(u"backdata"_qs)).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestEngineBackup::backupWithoutInitKeepsAnExistingFile() {
    execute(QStringLiteral("master"), backupStatement(kBackup));
    const QString file = local(u"backdata/备份Orsel_Person2024-3-5.dbk"_qs);
    const QDateTime written = QFileInfo(file).lastModified();
    QString statement = backupStatement(kBackup);
    // Cuts the ending off the statement, leaving a backup without INIT.
    statement.chop(QStringLiteral(" WITH INIT").size());
    QCOMPARE(failureOf(statement), ErrorCode::FileError);
    // The unchanged time shows that the refused backup did not write to the file.
    QCOMPARE(QFileInfo(file).lastModified(), written);
    // Onto a new file the backup needs no INIT.
    execute(QStringLiteral("master"), statement.replace(u"2024-3-5"_qs, u"2024-3-6"_qs));
}

void TestEngineBackup::restoreChecksTheFileFirst_data() {
    QTest::addColumn<QString>("problem");
    QTest::addColumn<ErrorCode>("code");
    QTest::newRow("backup of another database") << "other" << ErrorCode::NotBackupOfDatabase;
    // The rows are words that the test turns into a file at one fixed path. Only a readable backup
    // of another database has a code of its own; the other four all count as unreadable.
    QTest::newRow("not a backup") << "text" << ErrorCode::BackupUnreadable;
    QTest::newRow("missing file") << "missing" << ErrorCode::BackupUnreadable;
    QTest::newRow("a changed byte") << "damaged" << ErrorCode::BackupUnreadable;
    QTest::newRow("cut short") << "truncated" << ErrorCode::BackupUnreadable;
}

void TestEngineBackup::restoreChecksTheFileFirst() {
    QFETCH(QString, problem);
    QFETCH(ErrorCode, code);
    const QString path = u"d:\\backdata\\chosen.dbk"_qs;
    const QString file = local(u"backdata/chosen.dbk"_qs);
    if (problem == u"other") {
        execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Other"));
        // The backup itself is sound and even holds a table t, so the refusal has to come from the
        // database it belongs to.
        execute(QStringLiteral("Other"), QStringLiteral("CREATE TABLE t (k, v)"));
        execute(QStringLiteral("master"), backupStatement(path, QStringLiteral("Other")));
    } else if (problem == u"text") {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(8192, 'x'));
    } else if (problem != u"missing") {
        // Damaged and truncated both start from a real backup.
        execute(QStringLiteral("master"), backupStatement(path));
        QFile backup(file);
        QVERIFY(backup.open(QIODevice::ReadWrite));
        if (problem == u"damaged") {
            QVERIFY(backup.seek(backup.size() - 100));
            // peek() does not move the position, so the write hits the byte just read. The XOR
            // with a nonzero value makes sure that it differs.
            const char byte = backup.peek(1).at(0);
            backup.write(QByteArray(1, char(byte ^ 0x5a)));
        } else {
            // Takes 4096 bytes off the end and leaves the start of the file as it was.
            QVERIFY(backup.resize(backup.size() - 4096));
        }
    }
    // Written after the backup, so these values tell whether a failed restore touched the
    // database: the backup would bring a and b.
    execute(kDatabase, QStringLiteral("UPDATE t SET v = 'current'"));
    QCOMPARE(failureOf(restoreStatement(path)), code);
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"current", "current"}));
}

void TestEngineBackup::restoreRefusesWhatNoDatabaseHolds_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("view over fts3_tokenizer")
        << "CREATE VIEW pointer AS SELECT fts3_tokenizer('simple') AS p"
        << "its view pointer calls the function fts3_tokenizer";
    QTest::newRow("trigger that loads code")
        << "CREATE TRIGGER planted AFTER UPDATE ON t BEGIN SELECT load_extension('/tmp/x'); END"
        << "its table t calls the function load_extension";
    QTest::newRow("trigger over fts3_tokenizer on a view")
        << "CREATE VIEW tv AS SELECT k FROM t; CREATE TRIGGER planted INSTEAD OF DELETE ON tv "
           "BEGIN SELECT fts3_tokenizer('simple', x'4141414141414141'); END"
        << "its view tv calls the function fts3_tokenizer";
    QTest::newRow("virtual table") << "CREATE VIRTUAL TABLE words USING fts5(x)"
                                   << "it holds the virtual table words";
}

void TestEngineBackup::restoreRefusesWhatNoDatabaseHolds() {
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    // A database that holds what no database of this system makes, backed up as ours are.
    execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Crafted"));
    execute(QStringLiteral("Crafted"), QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v "
                                                      "TEXT, code TEXT); ") +
                                           planted);
    const QString path = u"d:\\backdata\\crafted.dbk"_qs;
    execute(QStringLiteral("master"), backupStatement(path, QStringLiteral("Crafted")));
    // Its header is made to name this database, as a crafted file would.
    QVERIFY(renameBackup(local(u"backdata/crafted.dbk"_qs), kDatabase));
    execute(kDatabase, QStringLiteral("UPDATE t SET v = 'current'"));

    QString message;
    try {
        execute(QStringLiteral("master"), restoreStatement(path));
    } catch (const EngineError& e) {
        message = e.message();
        QVERIFY2(e.code() == ErrorCode::BackupUnreadable, qPrintable(message));
    }
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"current", "current"}));
    QCOMPARE(rows(u"SELECT count(*) FROM sqlite_schema WHERE name IN ('pointer', 'planted', "
                  "'words', 'tv')"_qs),
             QStringList({"0"}));
    // The checked copy of the image is gone as well.
    QCOMPARE(QDir(local(u"data"_qs)).entryList({u".*"_qs}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestEngineBackup::restoreTakesViewsAndTriggersOfBuiltInFunctions() {
    execute(kDatabase,
            QStringLiteral("CREATE VIEW named AS SELECT k, upper(coalesce(v, '')) AS v FROM t; "
                           "CREATE TABLE seen (k INTEGER, at TEXT DEFAULT (datetime('now'))); "
                           "CREATE TRIGGER remember AFTER UPDATE ON t BEGIN INSERT INTO seen (k) "
                           "VALUES (new.k); END"));
    execute(QStringLiteral("master"), backupStatement(kBackup));
    execute(kDatabase, QStringLiteral("DROP VIEW named; UPDATE t SET v = 'later'"));

    execute(QStringLiteral("master"), restoreStatement(kBackup));

    QCOMPARE(rows(u"SELECT k, v FROM named ORDER BY k"_qs), QStringList({"1|A", "2|B"}));
    QCOMPARE(rows(u"SELECT count(*) FROM seen"_qs), QStringList({"0"}));
}

void TestEngineBackup::restoreWhileConnectedFails() {
    execute(QStringLiteral("master"), backupStatement(kBackup));
    execute(kDatabase, QStringLiteral("UPDATE t SET v = 'current'"));
    Connection client(EngineFixture::connectionString(kDatabase));
    client.open();
    // The open client is enough to refuse the restore, even though it has no statement running.
    QCOMPARE(failureOf(restoreStatement(kBackup)), ErrorCode::DatabaseInUse);
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"current", "current"}));
    client.close();
    // The same statement succeeds once the client is closed, so the connection was the only
    // obstacle.
    execute(QStringLiteral("master"), restoreStatement(kBackup));
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"a", "b"}));
}

void TestEngineBackup::restoreWhileAnotherProcessIsConnectedFails() {
    execute(QStringLiteral("master"), backupStatement(kBackup));
    execute(kDatabase, QStringLiteral("UPDATE t SET v = 'current'"));
    QProcess client;
    // Without SQL of its own, "hold" runs SELECT 1 and then waits with its connection open.
    client.start(QStringLiteral(ENGINE_CHILD),
                 {u"hold"_qs, EngineFixture::connectionString(kDatabase)});
    QVERIFY(client.waitForReadyRead(10000));
    // The child prints this line after its first statement, so from here on its connection is
    // known to be open.
    QCOMPARE(client.readLine().trimmed(), QByteArray("open"));
    QCOMPARE(failureOf(restoreStatement(kBackup)), ErrorCode::DatabaseInUse);
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"current", "current"}));
    // The end of input releases the child as a line would. It then runs another statement, and
    // exit code 0 shows that its connection still worked after the refused restore.
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(10000));
    QCOMPARE(client.exitCode(), 0);
    execute(QStringLiteral("master"), restoreStatement(kBackup));
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"a", "b"}));
}

void TestEngineBackup::backupWhileWriterCommitsIsConsistent() {
    fill(2000, 2000);
    Writer writer;
    // Waits until transactions are really being committed. ended() breaks the wait when the writer
    // fails at once, and its error is then reported below.
    QVERIFY(QTest::qWaitFor([&] { return writer.committed() > 0 || writer.ended(); }, 20000));
    const qint64 before = writer.committed();
    execute(QStringLiteral("master"), backupStatement(kBackup));
    // Read before the writer is told to stop, so that before and after enclose the backup as
    // closely as possible.
    const qint64 after = writer.committed();
    writer.stop();
    // stop() has joined the thread, so the error text is final.
    QCOMPARE(writer.error(), QString());
    QVERIFY2(after > before, "the writer was held up by the backup");

    execute(QStringLiteral("master"), restoreStatement(kBackup));
    QCOMPARE(rows(u"PRAGMA integrity_check"_qs), QStringList{u"ok"_qs});
    // Counts transactions that are not exactly the parts 1 to 3. One that was caught half written
    // would appear here; txn > 0 leaves out the rows of fill().
    QCOMPARE(rows(u"SELECT count(*) FROM (SELECT txn FROM w WHERE txn > 0 GROUP BY txn "
                  "HAVING count(*) <> 3 OR min(part) <> 1 OR max(part) <> 3)"_qs),
             QStringList{u"0"_qs});
    // Numbers start at 1, so the count of distinct ones equals the highest only if none is
    // missing: "57|57" is complete, "56|57" lacks one.
    const QStringList span = rows(u"SELECT count(DISTINCT txn), max(txn) FROM w WHERE txn > 0"_qs);
    const QStringList values = span.value(0).split(u'|');
    QVERIFY(values.value(0) == values.value(1)); // no transaction missing in between
    // The backup holds at least what was committed before it began and nothing newer than what was
    // committed when it had ended.
    QVERIFY(values.value(1).toLongLong() >= before);
    QVERIFY(values.value(1).toLongLong() <= after);
}

void TestEngineBackup::killedBackupLeavesNoPartialFile() {
    fill(6000, 4000);
    // "old" goes into the first backup and "new" is what the killed one would have stored, so the
    // restored value tells which backup stands under the name.
    execute(kDatabase, QStringLiteral("UPDATE t SET v = 'old'"));
    execute(QStringLiteral("master"), backupStatement(kBackup));
    execute(kDatabase, QStringLiteral("UPDATE t SET v = 'new'"));

    const QString target = local(u"backdata/备份Orsel_Person2024-3-5.dbk"_qs);
    QProcess backup;
    // The backup runs in a process of its own because it has to be killed without any chance to
    // clean up.
    backup.start(QStringLiteral(ENGINE_CHILD),
                 {u"exec"_qs, EngineFixture::connectionString(QStringLiteral("master")),
                  backupStatement(kBackup)});
    QVERIFY(backup.waitForStarted());
    // Waiting on the process keeps its state current, so a backup that ends first ends the loop.
    const QDir folder(local(u"backdata"_qs));
    // The size of the temporary file a backup writes beside its target, or 0 while there is none.
    // The name starts with a dot, hence QDir::Hidden.
    const auto temporarySize = [&] {
        const QFileInfoList temporary = folder.entryInfoList(
            {u".备份Orsel_Person2024-3-5.dbk.tmp-*"_qs}, QDir::Files | QDir::Hidden);
        return temporary.isEmpty() ? 0 : temporary.first().size();
    };
    // Holds on until the file has content, so that the kill comes after writing has begun.
    while (temporarySize() == 0 && backup.state() == QProcess::Running)
        backup.waitForFinished(1);
    backup.kill();
    // waitForFinished() returns false for a process already known to have ended, so the test fails
    // if the backup was done before it could be killed.
    QVERIFY(backup.waitForFinished());
    QCOMPARE(backup.exitStatus(), QProcess::CrashExit);

    // The file under the target name is still the complete earlier backup.
    execute(QStringLiteral("master"), restoreStatement(kBackup));
    QCOMPARE(rows(u"SELECT DISTINCT v FROM t"_qs), QStringList{u"old"_qs});
    // The restore left the killed backup's file alone, so the next backup really has something to
    // remove.
    QVERIFY(temporarySize() > 0);
    // The next backup to the same file removes the killed one's temporary file.
    execute(QStringLiteral("master"), backupStatement(kBackup));
    QCOMPARE(QDir(local(u"backdata"_qs)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"备份Orsel_Person2024-3-5.dbk"_qs});
}

void TestEngineBackup::pathsWithSingleQuotes() {
    QVERIFY(QDir().mkpath(local(u"backdata/O'Brien's"_qs)));
    // Quotes stand in both the folder and the file name, and each must be doubled in the
    // statement. The folder was made as "backdata", so the path also has to be found in another
    // case.
    const QString path = u"D:\\BackData\\O'Brien's\\it's.dbk"_qs;
    execute(QStringLiteral("master"), backupStatement(path));
    QVERIFY(QFileInfo::exists(local(u"backdata/O'Brien's/it's.dbk"_qs)));
    execute(kDatabase, QStringLiteral("DELETE FROM t"));
    execute(QStringLiteral("master"), restoreStatement(path));
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"a", "b"}));
}

void TestEngineBackup::backupFailures_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<ErrorCode>("code");
    QTest::newRow("unknown database")
        << backupStatement(kBackup, u"Nowhere"_qs) << ErrorCode::DatabaseMissing;
    QTest::newRow("missing folder")
        << backupStatement(u"d:\\nowhere\\x.dbk"_qs) << ErrorCode::FileError;
    QTest::newRow("missing drive") << backupStatement(u"q:\\x.dbk"_qs) << ErrorCode::FileError;
    // Differs from the data file's name in case only and must still be recognised as that file.
    QTest::newRow("onto the data file")
        << backupStatement(u"d:\\data\\orsel_person.mdf"_qs) << ErrorCode::FileError;
    // The replacement also changes the name inside the file's path, so the backup file is missing
    // as well; the missing database is what gets reported.
    QTest::newRow("restore of unknown database")
        << restoreStatement(kBackup).replace(kDatabase, u"Nowhere"_qs)
        << ErrorCode::DatabaseMissing;
    // Puts a second DISK in front of WITH, which makes a statement with two target files.
    QTest::newRow("backup to two files")
        << backupStatement(kBackup).replace(u" WITH"_qs, u", DISK = 'd:\\x.dbk' WITH"_qs)
        << ErrorCode::StatementInvalid;
    QTest::newRow("restore with MOVE")
        << restoreStatement(kBackup) + u" WITH MOVE 'a' TO 'b'"_qs << ErrorCode::StatementInvalid;
}

void TestEngineBackup::backupFailures() {
    QFETCH(QString, statement);
    QFETCH(ErrorCode, code);
    QCOMPARE(failureOf(statement), code);
    // A refused statement must leave the database as init() made it, and no backup may appear in
    // the folder.
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"a", "b"}));
    QVERIFY(QDir(local(u"backdata"_qs)).isEmpty());
}

void TestEngineBackup::backupReplacesOnlyBackups_data() {
    // Empty means that the victim itself stands at the backup's name. Otherwise it is reached
    // through a link of the given kind.
    QTest::addColumn<QString>("occupant"); // what stands at the backup's name
    QTest::addColumn<QString>("victim");   // the file that must stay as it is
    const QString instance = engine::instanceFolder(engine::kDefaultInstance);
    // Lies in the instance's folder and not on drive D:, hence an absolute path.
    QTest::newRow("the catalog") << "" << instance + u"/master.db"_qs;
    QTest::newRow("the data file under a link") << "symlink" << u"data/Orsel_Person.MDF"_qs;
    // A hard link is a full second name of the same file, so comparing paths cannot reveal that it
    // belongs to a database.
    QTest::newRow("another database's log file under another name")
        << "hard link" << instance + u"/data/Other_log.ldf"_qs;
    QTest::newRow("a text file") << "" << u"backdata/quillan.ini"_qs;
    QTest::newRow("a link to a text file") << "symlink" << u"notes.txt"_qs;
    // Even a file without content is no backup and must not be overwritten.
    QTest::newRow("an empty file") << "" << u"backdata/empty.dbk"_qs;
}

// Whatever the name of a backup with INIT leads to, only a backup is ever replaced: the instance's
// own files, under any name, and every file that is no backup stay as they are.
void TestEngineBackup::backupReplacesOnlyBackups() {
    QFETCH(QString, occupant);
    QFETCH(QString, victim);
    execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Other"));
    const QString victimPath = QDir::isAbsolutePath(victim) ? victim : local(victim);
    // The instance's own files exist already and are used as they are. The others are made here,
    // the .dbk one empty and the rest with a little text.
    if (!QFileInfo::exists(victimPath))
        QVERIFY(test_support::writeFile(victimPath, victim.endsWith(u".dbk"_qs) ? "" : "[Link]\n"));
    const QByteArray before = test_support::fileContent(victimPath);
    QString target = victimPath;
    if (!occupant.isEmpty()) {
        target = local(u"backdata/occupied.dbk"_qs);
        const QByteArray from = QFile::encodeName(victimPath);
        const QByteArray to = QFile::encodeName(target);
        // Both calls take the existing file first and the new name second, and return 0 on
        // success.
        QCOMPARE(occupant == u"symlink" ? ::symlink(from, to) : ::link(from, to), 0);
    }

    QCOMPARE(failureOf(backupStatement(target)), ErrorCode::FileError);
    QCOMPARE(test_support::fileContent(victimPath), before);
    // A symbolic link must still be one afterwards: replacing the link by a new file would leave
    // the victim unchanged and yet lose what stood there.
    QCOMPARE(QFileInfo(target).isSymLink(), occupant == u"symlink");
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"a", "b"}));
    // Opening the other database shows that it is still usable, with its catalog entry and log
    // file in place.
    Connection other(EngineFixture::connectionString(QStringLiteral("Other")));
    other.open();
}

// Links planted where a backup's temporary file was or could be named lead to a database's data
// file and to another file: the backup is written all the same, and neither changes.
void TestEngineBackup::linksPlantedAtTemporaryNamesAreNotFollowed() {
    const QString target = local(u"backdata/备份Orsel_Person2024-3-5.dbk"_qs);
    const QString dataFile = local(u"data/Orsel_Person.MDF"_qs);
    const QString other = local(u"notes.txt"_qs);
    QVERIFY(test_support::writeFile(other, "notes\n"));
    // Moves what is still in the write-ahead log into the data file, so that no later checkpoint
    // changes its bytes and spoils the comparison.
    execute(kDatabase, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QByteArray data = test_support::fileContent(dataFile);
    // The first is the target's name with a plain ending; the second has the form of the temporary
    // names in use, the one a new backup looks for when it removes leftovers.
    const QStringList links = {
        target + u".tmp"_qs,
        local(u"backdata/.备份Orsel_Person2024-3-5.dbk.tmp-0123456789abcdef"_qs)};
    QVERIFY(QFile::link(dataFile, links[0]));
    QVERIFY(QFile::link(other, links[1]));

    execute(QStringLiteral("master"), backupStatement(kBackup));

    // Writing through the first link would have changed the data file, and writing through the
    // second the text file.
    QCOMPARE(test_support::fileContent(dataFile), data);
    QCOMPARE(test_support::fileContent(other), QByteArray("notes\n"));
    // The links themselves remain: the clearing of leftovers, which removes a killed backup's
    // file, passes over them.
    for (const QString& link : links)
        QVERIFY(QFileInfo(link).isSymLink());
    // With the rows deleted, getting a and b back proves that the backup written beside the links
    // is complete.
    execute(kDatabase, QStringLiteral("DELETE FROM t"));
    execute(QStringLiteral("master"), restoreStatement(kBackup));
    QCOMPARE(rows(u"SELECT v FROM t ORDER BY k"_qs), QStringList({"a", "b"}));
}

QTEST_GUILESS_MAIN(TestEngineBackup)
#include "tst_engine_backup.moc"
