// The console's backup and restore on the real engine: today's backup file and its name, the
// later backup of a day replacing the earlier one, a failed backup that shows nothing but leaves
// its reason in the log, the backups kept (BackupKeep, BackupFolder), the daily trigger over an
// injected clock, the stored backup time, and the restore with its boxes, its failures (the
// engine's reason on standard error) and the restart that follows it.
#include "captured_standard_error.h"
#include "console/core/console_core.h"
#include "console_test_support.h"
#include "engine/connection.h"
#include "engine/query.h"
#include "file_helpers.h"
#include "file_modes.h"
#include "os/program_info.h"
#include "serving_state.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

using console::MessageButton;

// Drives the console's backup and restore without a window: view_ supplies the answers and field
// contents and records what is shown. init() gives each data row a new system root, database,
// table t_hr and console, with the clock stopped at this moment. The tests insert names before and
// after a backup and read them again later, so the names left in t_hr tell which state the
// database is in. A restart shows itself by a file that a small script writes in the program
// folder.
const QDateTime kMarch5(QDate(2024, 3, 5), QTime(12, 30, 0));
// Both texts announce a restart, because it follows a failed restore as well as a successful one.
const QString kRestored = QStringLiteral("成功恢复数据，现在将重启动本系统，建议重启计算机。");
const QString kNotRestored =
    QStringLiteral("数据恢复失败,请确认没有其它程序已经连接到数据库,现在将重启动本系统。");

// Runs a statement in Orsel_Person on a connection of its own.
[[nodiscard]] bool execute(const QString& sql) {
    // The connection is a temporary that ends with this statement. A session left open would make
    // a later restore fail, as the "a client session open" row shows.
    try {
        engine::Connection(servingConnStr()).execute(sql);
        return true;
    } catch (const os::Error& error) {
        return test_support::fail(error.message());
    }
}

[[nodiscard]] bool appendInstallSettings(const QByteArray& lines) {
    QFile install(os::SystemRoot::installSettingsFile());
    return (install.open(QIODevice::Append) && install.write(lines) == lines.size()) ||
           test_support::fail(u"Cannot write install.ini"_qs);
}

// The values of t_hr's column name, in order; "(none)" when the table cannot be read.
QStringList names() {
    return namesIn(u"t_hr"_qs, u"(none)"_qs);
}

// A program that records its starts in the file "started" beside it, under the running test's
// own file name: the program that a restart starts again.
[[nodiscard]] bool placeRestartRecorder(const QString& programFolder) {
    // The file name is that of the running test, but the folder is the console's, so the script
    // does not touch the test's own executable.
    const QString path = programFolder + os::programFileName();
    return test_support::writeFile(path,
                                   "#!/bin/sh\nprintf 'started\\n' >> \"${0%/*}/started\"\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestBackupRestore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void laterBackupOfTheDayReplacesTheEarlier();
    void backupIsForTheOwnerAlone_data();
    void backupIsForTheOwnerAlone();
    void backupFileNames_data();
    void backupFileNames();
    void failedBackupShowsNothingAndLogsItsReason();
    void oldBackupsBeyondTheKeptGo_data();
    void oldBackupsBeyondTheKeptGo();
    void dailyTrigger_data();
    void dailyTrigger();
    void leavingTheFieldStoresTheTime_data();
    void leavingTheFieldStoresTheTime();
    void quoteAndBlankInTheProgramFolder();
    void restoreEndsWithoutChange_data();
    void restoreEndsWithoutChange();
    void failedRestoreRestartsAndChangesNothing_data();
    void failedRestoreRestartsAndChangesNothing();
    void connStrWithoutDatabaseNameIsUsedUnchanged();

private:
    // The console of programFolder (default: the test system's), started on the test's view.
    void startConsole(const QString& programFolder = {});
    // The date is written without leading zeros, e.g. 2024-3-5.
    QString backupFile(const QString& date) const {
        return programFolder_ + QStringLiteral("backdata/备份Orsel_Person%1.dbk").arg(date);
    }
    // Answers the restore's confirmation with Yes and its file dialog with file.
    void answerRestore(const QString& file) {
        // Assigning replaces answers left over from before, so the next dialogs start with these.
        view_.answers = {MessageButton::Yes};
        view_.fileAnswers = {file};
    }
    // The script runs as a process of its own and may be late, so tests that expect a restart wait
    // with QTRY_VERIFY.
    bool restarted() const { return QFile::exists(programFolder_ + QStringLiteral("started")); }

    std::unique_ptr<ConsoleTestSystem> system_;
    QString programFolder_;
    std::unique_ptr<ConsoleCore> console_;
    // The tests change this object after attach() and the console sees it, so it has to outlive
    // the console. Members end in reverse order, view_ before console_; cleanup() therefore ends
    // the console first.
    RecordingView view_;
};

// The order matters: the root must be in place before the settings path is asked for, and the
// serving state before execute() can connect. When a check fails here, Qt Test does not run the
// test function.
void TestBackupRestore::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    QVERIFY(addInstallSettings(os::SystemRoot::installSettingsFile(), 0));
    QVERIFY(makeServingState());
    QVERIFY(execute(QStringLiteral("CREATE TABLE t_hr (name TEXT)")));
    // One test object serves all rows, so messages, answers and counts of the previous row are
    // dropped here, before the new console is attached.
    view_ = RecordingView();
    startConsole();
}

// The console goes first, while the folders it works in still exist. Qt Test calls this after a
// failed test too.
void TestBackupRestore::cleanup() {
    console_.reset();
    system_.reset();
}

void TestBackupRestore::startConsole(const QString& programFolder) {
    // Kept for backupFile() and restarted(), which must look in the folder of the console now
    // running.
    programFolder_ = programFolder.isEmpty() ? system_->programFolder() : programFolder;
    // The console finds the embedded engine's database by default, PostgreSQL's by ConnStr.
    if (EngineFixture::onPostgres())
        Config(programFolder_, os::InstallSettings(), os::DataProtection())
            .write(Config::kConnStr, servingConnStr());
    // In place before a test can restore, since the restart starts the program found in this
    // folder.
    QVERIFY(placeRestartRecorder(programFolder_));
    // On a second call in one test the new console is built before the assignment ends the old
    // one.
    console_ = std::make_unique<ConsoleCore>(programFolder_);
    console_->attach(view_);
    console_->state().setClock([] { return kMarch5; });
}

void TestBackupRestore::laterBackupOfTheDayReplacesTheEarlier() {
    QVERIFY(!QFileInfo::exists(programFolder_ + "backdata"));
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('first')")));
    console_->backUpQuietly();
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('second')")));
    console_->backUpQuietly();
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('after')")));

    // One file for the day, in the folder that the first backup made.
    QCOMPARE(QDir(programFolder_ + "backdata").entryList(QDir::Files),
             QStringList(QFileInfo(backupFile("2024-3-5")).fileName()));
    QVERIFY(view_.messages.isEmpty());

    answerRestore(backupFile("2024-3-5"));
    console_->restoreBackup();

    QCOMPARE(names(), QStringList({"first", "second"}));
    QCOMPARE(view_.messages.size(), 2);
    QCOMPARE(view_.messages[1].icon, console::MessageIcon::Information);
    QCOMPARE(view_.messages[1].text, kRestored);
    QCOMPARE(view_.fileDialogs, QList<QStringList>({{"数据恢复", console::kOpenDialog1Filter}}));
    QCOMPARE(view_.busyChanges, QList<bool>({true, false}));
    QCOMPARE(view_.endRequests, 1);
    QTRY_VERIFY(restarted());
}

void TestBackupRestore::backupFileNames_data() {
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    QTest::newRow("one-digit month and day") << QDate(2024, 3, 5) << "2024-3-5";
    QTest::newRow("two digits each") << QDate(2024, 12, 25) << "2024-12-25";
    QTest::newRow("one-digit month") << QDate(2025, 1, 31) << "2025-1-31";
}

void TestBackupRestore::backupIsForTheOwnerAlone_data() {
    QTest::addColumn<uint>("umask");
    QTest::newRow("umask 0022") << 022u;
    // With 0022 a file created with default modes would be readable by others (0644); with 0000 it
    // would be writable by them as well (0666). The mask removes nothing in this row, so the modes
    // must come from the code.
    QTest::newRow("umask 0000") << 0u;
}

// A backup holds the whole database: whatever the umask, its folder and file are the server
// user's alone.
void TestBackupRestore::backupIsForTheOwnerAlone() {
    QFETCH(uint, umask);
    const test_support::ScopedUmask mask(umask);

    console_->backUpQuietly();

    QVERIFY(QFileInfo::exists(backupFile("2024-3-5")));
    QCOMPARE(test_support::notOwnerOnly({programFolder_ + "backdata", backupFile("2024-3-5")}),
             QStringList());
}

void TestBackupRestore::backupFileNames() {
    QFETCH(QDate, day);
    QFETCH(QString, name);
    console_->state().setClock([day] { return QDateTime(day, QTime(23, 59, 59)); });
    console_->backUpQuietly();
    QVERIFY(QFileInfo(backupFile(name)).isFile());
}

void TestBackupRestore::failedBackupShowsNothingAndLogsItsReason() {
    EngineFixture::stopService();
    QSignalSpy log(&console_->state(), &ConsoleState::logLineAppended);

    console_->backUpQuietly();

    QVERIFY(!QFileInfo::exists(backupFile("2024-3-5")));
    QVERIFY(view_.messages.isEmpty());
    QCOMPARE(log.size(), 1);
    const QString line = log[0][0].toString();
    // The reason names the server: the embedded engine's instance, or PostgreSQL's address.
    const QString server = EngineFixture::onPostgres() ? u"127.0.0.1"_qs : u"QUILLANPERSON"_qs;
    QVERIFY2(line.contains(QStringLiteral("  备份失败：数据库引擎服务未运行或已停止")) &&
                 line.contains(server),
             qPrintable(line));
}

void TestBackupRestore::oldBackupsBeyondTheKeptGo_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("ownFolder"); // BackupFolder names a folder outside the program's
    QTest::addColumn<bool>("engineStopped");
    QTest::addColumn<int>("kept"); // backup files left, the new one among them when written
    QTest::newRow("default: 14") << QByteArray() << false << false << 14;
    QTest::newRow("BackupKeep=2") << QByteArray("BackupKeep=2\n") << false << false << 2;
    QTest::newRow("BackupKeep=1: the new one alone")
        << QByteArray("BackupKeep=1\n") << false << false << 1;
    QTest::newRow("BackupKeep=0 keeps all") << QByteArray("BackupKeep=0\n") << false << false << 21;
    QTest::newRow("not a number: the default")
        << QByteArray("BackupKeep=few\n") << false << false << 14;
    QTest::newRow("a folder of its own") << QByteArray("BackupKeep=3\n") << true << false << 3;
    QTest::newRow("a failed backup removes nothing")
        << QByteArray("BackupKeep=2\n") << false << true << 20;
}

// Twenty older backups and a file of the administrator's lie in the folder; a backup then runs.
void TestBackupRestore::oldBackupsBeyondTheKeptGo() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, ownFolder);
    QFETCH(bool, engineStopped);
    QFETCH(int, kept);
    const QTemporaryDir elsewhere;
    const QString folder =
        ownFolder ? elsewhere.path() + u"/backups/"_qs : programFolder_ + u"backdata/"_qs;
    if (ownFolder)
        settings += "BackupFolder=" + QFile::encodeName(folder) + '\n';
    QVERIFY(appendInstallSettings(settings));
    QVERIFY(QDir().mkpath(folder));
    const QString notes = folder + u"notes.txt"_qs;
    QVERIFY(test_support::writeFile(notes, "mine"));
    QStringList older;
    for (int day = 1; day <= 20; ++day) {
        const QString file = folder + u"备份Orsel_Person2024-2-%1.dbk"_qs.arg(day);
        QVERIFY(test_support::writeFile(file, "old"));
        QFile handle(file);
        QVERIFY(handle.open(QIODevice::ReadWrite));
        QVERIFY(handle.setFileTime(QDateTime(QDate(2024, 2, day), QTime(12, 30)),
                                   QFileDevice::FileModificationTime));
        older << file;
    }
    if (engineStopped)
        EngineFixture::stopService();

    console_->backUpQuietly();

    QStringList expected = older.mid(older.size() - (engineStopped ? kept : kept - 1));
    if (!engineStopped)
        expected << folder + u"备份Orsel_Person2024-3-5.dbk"_qs;
    QStringList left;
    for (const QFileInfo& file : QDir(folder).entryInfoList({u"*.dbk"_qs}, QDir::Files))
        left << file.absoluteFilePath();
    expected.sort();
    left.sort();
    QCOMPARE(left, expected);
    QVERIFY(QFile::exists(notes));
}

void TestBackupRestore::dailyTrigger_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QTime>("previousTick"); // invalid: this tick is the first
    QTest::addColumn<QTime>("clock");
    QTest::addColumn<bool>("backedUp");
    // A default QTime is invalid, which stands for "no previous tick".
    const QTime first;
    QTest::newRow("the matching second") << true << "12:30:00" << first << QTime(12, 30, 0) << true;
    QTest::newRow("box cleared") << false << "12:30:00" << first << QTime(12, 30, 0) << false;
    // On a first tick there is no span to look back over, so a time missed by one second is not
    // made up for.
    QTest::newRow("the second after") << true << "12:30:00" << first << QTime(12, 30, 1) << false;
    QTest::newRow("midnight") << true << "00:00:00" << first << QTime(0, 0, 0) << true;
    // The clock stands at 01:00:00 because 25:00:00 would land there if hours were wrapped at 24.
    QTest::newRow("no clock shows 25:00:00")
        << true << "25:00:00" << first << QTime(1, 0, 0) << false;
    // The clock shows 12:03:00, the time that a lenient reading of the half-filled mask would
    // give.
    QTest::newRow("a partly filled mask")
        << true << "12:3 :  " << first << QTime(12, 3, 0) << false;
    QTest::newRow("an empty field") << true << "  :  :  " << first << QTime(12, 30, 0) << false;
    // No tick falls on 12:30:00 itself, but it lies between 12:29:59.900 and 12:30:01.200, so this
    // tick has to make the backup.
    QTest::newRow("a late tick passes the second")
        << true << "12:30:00" << QTime(12, 29, 59, 900) << QTime(12, 30, 1, 200) << true;
    // The previous tick stood on the time and has dealt with it. The start of the span does not
    // count, or the day would be backed up twice.
    QTest::newRow("the tick after the backup's")
        << true << "12:30:00" << QTime(12, 30, 0) << QTime(12, 30, 1) << false;
    QTest::newRow("both ticks before the time")
        << true << "12:30:00" << QTime(12, 29, 58) << QTime(12, 29, 59) << false;
}

// The field counts, not the stored time: the tick compares the clock with what the field shows,
// which the core holds.
void TestBackupRestore::dailyTrigger() {
    QFETCH(bool, checked);
    QFETCH(QString, field);
    QFETCH(QTime, previousTick);
    QFETCH(QTime, clock);
    QFETCH(bool, backedUp);
    console_->setDailyBackup(checked);
    console_->editBackupTime(field);
    if (previousTick.isValid()) {
        console_->state().setClock(
            [previousTick] { return QDateTime(kMarch5.date(), previousTick); });
        console_->tick();
        // What the previous tick backed up does not count: the row tells about this tick.
        QFile::remove(backupFile("2024-3-5"));
    }
    console_->state().setClock([clock] { return QDateTime(kMarch5.date(), clock); });

    console_->tick();

    QCOMPARE(QFileInfo::exists(backupFile("2024-3-5")), backedUp);
    QCOMPARE(system_->iniText().contains("backuptime"), false);
}

void TestBackupRestore::leavingTheFieldStoresTheTime_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::newRow("a time") << "08:00:00"
                            << "08:00:00";
    // A mask with nothing but colons and blanks counts as empty, and an empty field stores the
    // default 12:30:00.
    QTest::newRow("untouched mask") << "  :  :  "
                                    << "12:30:00";
    QTest::newRow("empty") << ""
                           << "12:30:00";
    // The value is stored unchecked; the 25:00:00 row of dailyTrigger shows that it then starts no
    // backup.
    QTest::newRow("not a time, as typed") << "25:00:00"
                                          << "25:00:00";
    // Only the ends are trimmed: " 8:00:  " loses one blank in front and two behind, and the last
    // colon stays.
    QTest::newRow("outer blanks go") << " 8:00:  "
                                     << "8:00:";
}

void TestBackupRestore::leavingTheFieldStoresTheTime() {
    QFETCH(QString, field);
    QFETCH(QString, stored);
    console_->editBackupTime(field);

    console_->storeBackupTime();

    QCOMPARE(system_->config().read(Config::kBackupTime), stored);
    // The field itself keeps what it shows.
    QCOMPARE(console_->backupTimeText(), field);
}

void TestBackupRestore::quoteAndBlankInTheProgramFolder() {
    const QString folder = system_->programFolder() + QStringLiteral("hr's server/");
    QVERIFY(QDir().mkpath(folder));
    startConsole(folder);
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('kept')")));

    console_->backUpQuietly();
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('dropped')")));
    answerRestore(backupFile("2024-3-5"));
    console_->restoreBackup();

    QCOMPARE(view_.messages.last().text, kRestored);
    QCOMPARE(names(), QStringList({"kept"}));
}

// The rows stop one step later each time: at the confirmation, at the file dialog, and at the
// check that the file exists.
void TestBackupRestore::restoreEndsWithoutChange_data() {
    QTest::addColumn<QList<MessageButton>>("answers");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("No") << QList<MessageButton>{MessageButton::No} << QStringList()
                        << QStringList({"数据恢复功能必须断开所有客户端连接，否则失败?"});
    QTest::newRow("dialog cancelled")
        << QList<MessageButton>{MessageButton::Yes} << QStringList()
        << QStringList({"数据恢复功能必须断开所有客户端连接，否则失败?"});
    QTest::newRow("a typed name that does not exist")
        << QList<MessageButton>{MessageButton::Yes} << QStringList({"/no/such/file.dbk"})
        << QStringList({"数据恢复功能必须断开所有客户端连接，否则失败?",
                        "文件不存在，请确认文件名是否正确！"});
}

void TestBackupRestore::restoreEndsWithoutChange() {
    QFETCH(QList<MessageButton>, answers);
    QFETCH(QStringList, files);
    QFETCH(QStringList, messages);
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('live')")));
    view_.answers = answers;
    view_.fileAnswers = files;

    console_->restoreBackup();

    QStringList shown;
    for (const console::Message& message : std::as_const(view_.messages))
        shown << message.text;
    QCOMPARE(shown, messages);
    const console::Message& confirmation = view_.messages.first();
    QCOMPARE(confirmation.title, QStringLiteral("断开客户端连接"));
    QCOMPARE(confirmation.icon, console::MessageIcon::Question);
    QCOMPARE(confirmation.buttons, MessageButton::Yes | MessageButton::No);
    QCOMPARE(confirmation.defaultButton, std::optional(MessageButton::No));
    if (messages.size() == 2) {
        QCOMPARE(view_.messages[1].title, QStringLiteral("系统提示"));
        QCOMPARE(view_.messages[1].icon, console::MessageIcon::None);
    }
    QCOMPARE(view_.endRequests, 0);
    QVERIFY(!restarted());
    QCOMPARE(names(), QStringList({"live"}));
}

void TestBackupRestore::failedRestoreRestartsAndChangesNothing_data() {
    QTest::addColumn<bool>("clientConnected");
    QTest::addColumn<QString>("reason"); // what standard error has of the engine's reason
    QTest::newRow("a file that is not a backup") << false << "notes.txt";
    QTest::newRow("a client session open")
        << true << "Exclusive access could not be obtained because the database is in use.";
}

void TestBackupRestore::failedRestoreRestartsAndChangesNothing() {
    QFETCH(bool, clientConnected);
    QFETCH(QString, reason);
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('backed up')")));
    console_->backUpQuietly();
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('live')")));
    QString file = backupFile("2024-3-5");
    std::unique_ptr<engine::Connection> client;
    if (clientConnected) {
        client = std::make_unique<engine::Connection>(servingConnStr());
        client->open();
    } else {
        file = system_->programFolder() + QStringLiteral("notes.txt");
        QVERIFY(test_support::writeFile(file, "not a backup"));
    }
    answerRestore(file);
    CapturedStandardError captured;
    QVERIFY(captured.isValid());

    console_->restoreBackup();

    // The box names no reason; standard error has the engine's.
    const QStringList written = captured.lines();
    QVERIFY2(std::any_of(written.cbegin(), written.cend(),
                         [&reason](const QString& line) { return line.contains(reason); }),
             qPrintable(written.join(u'\n')));
    QCOMPARE(view_.messages.last().text, kNotRestored);
    QCOMPARE(view_.messages.last().icon, console::MessageIcon::Information);
    QCOMPARE(view_.busyChanges, QList<bool>({true, false}));
    QCOMPARE(view_.endRequests, 1);
    QTRY_VERIFY(restarted());
    client.reset();
    QCOMPARE(names(), QStringList({"backed up", "live"}));
}

void TestBackupRestore::connStrWithoutDatabaseNameIsUsedUnchanged() {
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('backed up')")));
    console_->backUpQuietly();
    QVERIFY(execute(QStringLiteral("INSERT INTO t_hr VALUES ('live')")));
    // A ConnStr that names the master catalog already: nothing to replace.
    system_->config().write(Config::kConnStr, servingConnStr(QStringLiteral("master")));
    answerRestore(backupFile("2024-3-5"));

    console_->restoreBackup();

    QCOMPARE(view_.messages.last().text, kRestored);
    QCOMPARE(names(), QStringList({"backed up"}));
}

QTEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_backup_restore.moc"
