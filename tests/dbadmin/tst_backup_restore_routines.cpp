// The administration's backup and restore on the real engine, without a console: the day's
// backup file and what the keeping could not remove, the engine's reason of a failed backup, and
// the restore from a backup, from a file that is not one and from a missing file.
#include "console_test_support.h"
#include "dbadmin/backup.h"
#include "dbadmin/restore.h"
#include "engine/query.h"
#include "file_helpers.h"
#include "serving_state.h"

#include <QTest>
#include <memory>

namespace {

const QDate kMarch5(2024, 3, 5);

// The values of t_hr's column name, in order; "(none)" when the table cannot be read.
QStringList names() {
    return namesIn(u"t_hr"_qs, u"(none)"_qs);
}

} // namespace

class TestBackupRestoreRoutines : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backUpNowWritesTheDaysFile();
    void failedBackupThrowsTheEnginesReason();
    void restoreFrom_data();
    void restoreFrom();

private:
    QString folder() const { return system_->programFolder(); }

    std::unique_ptr<ConsoleTestSystem> system_;
};

void TestBackupRestoreRoutines::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    QVERIFY(addInstallSettings(os::SystemRoot::installSettingsFile(), 0));
    QVERIFY(makeServingState());
    // The routines find the embedded engine's database by default, PostgreSQL's by ConnStr.
    if (EngineFixture::onPostgres())
        system_->config().write(Config::kConnStr, servingConnStr());
    QVERIFY(executeAsAdministration(u"Orsel_Person"_qs, u"CREATE TABLE t_hr (name TEXT)"_qs));
    QVERIFY(executeAsAdministration(u"Orsel_Person"_qs, u"INSERT INTO t_hr VALUES ('kept')"_qs));
}

void TestBackupRestoreRoutines::cleanup() {
    system_.reset();
}

void TestBackupRestoreRoutines::backUpNowWritesTheDaysFile() {
    const dbadmin::Backup backup = dbadmin::backUpNow(system_->config(), folder(), kMarch5);

    QCOMPARE(backup.file, folder() + u"backdata/备份Orsel_Person2024-3-5.dbk"_qs);
    QVERIFY(QFileInfo(backup.file).size() > 0);
    QCOMPARE(backup.notRemoved, QStringList());
}

void TestBackupRestoreRoutines::failedBackupThrowsTheEnginesReason() {
    EngineFixture::stopService();
    QString reason;
    try {
        dbadmin::backUpNow(system_->config(), folder(), kMarch5);
    } catch (const os::Error& error) {
        reason = error.message();
    }

    QVERIFY2(!reason.isEmpty(), "the backup did not fail");
    QVERIFY(!QFileInfo::exists(folder() + u"backdata/备份Orsel_Person2024-3-5.dbk"_qs));
}

void TestBackupRestoreRoutines::restoreFrom_data() {
    QTest::addColumn<QString>("file");   // "backup": the backup made before the change
    QTest::addColumn<QString>("reason"); // part of the reason; empty: restored
    QTest::addColumn<bool>("missing");   // refused as a missing file
    QTest::newRow("a backup") << "backup" << QString() << false;
    QTest::newRow("a file that is not a backup") << "notes.txt"
                                                 << "notes.txt" << false;
    QTest::newRow("a missing file") << "gone.dbk"
                                    << "文件不存在，请确认文件名是否正确！" << true;
}

void TestBackupRestoreRoutines::restoreFrom() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QFETCH(bool, missing);
    const QString backup = dbadmin::backUpNow(system_->config(), folder(), kMarch5).file;
    QVERIFY(executeAsAdministration(u"Orsel_Person"_qs, u"INSERT INTO t_hr VALUES ('later')"_qs));
    const QString path = file == u"backup" ? backup : folder() + file;
    if (file == u"notes.txt")
        QVERIFY(test_support::writeFile(path, "not a backup"));

    QString told;
    bool refusedAsMissing = false;
    try {
        dbadmin::restoreFrom(system_->config(), path);
    } catch (const dbadmin::MissingBackupFile& error) {
        refusedAsMissing = true;
        told = error.message();
    } catch (const os::Error& error) {
        told = error.message();
    }

    QVERIFY2(reason.isEmpty() ? told.isEmpty() : told.contains(reason), qPrintable(told));
    QCOMPARE(refusedAsMissing, missing);
    QCOMPARE(names(), reason.isEmpty() ? QStringList{"kept"} : QStringList({"kept", "later"}));
}

QTEST_GUILESS_MAIN(TestBackupRestoreRoutines)
#include "tst_backup_restore_routines.moc"
