// The console's backups of Orsel_Person: the one asked for, the daily one at the backup time, and
// the stored backup time.
#include "dbadmin/backup.h"

#include "console/core/backup_time.h"
#include "console/core/console_core.h"
#include "console/core/failure_wording.h"
#include "engine/connection_string.h"
#include "os/error.h"

#include <utility>

QString ConsoleCore::backUpNow() {
    try {
        const dbadmin::Backup backup =
            dbadmin::backUpNow(config_, programFolder_, state_.now().date());
        if (!backup.notRemoved.isEmpty())
            state_.appendLog(QStringLiteral("旧备份无法删除：") + backup.notRemoved.join(u", "_qs),
                             os::LogPriority::Warning);
        return backup.file;
    } catch (const os::Error& error) {
        // Whoever asked, the log keeps the reason, so that backups that fail day after day do not
        // go unnoticed.
        const QString server =
            engine::ConnectionString::parse(config_.databaseConnStrWithoutPassword()).dataSource();
        state_.appendLog(QStringLiteral("备份失败：%1（数据库服务器 %2）")
                             .arg(console::chineseReason(error), server),
                         os::LogPriority::Error);
        throw;
    }
}

void ConsoleCore::backUpQuietly() {
    try {
        backUpNow();
    } catch (const os::Error&) {
        // Nobody is told at the console; the log has the reason.
    }
}

void ConsoleCore::storeBackupTime() {
    runCommand([this] {
        QString text = backupTimeText_;
        if (text.isEmpty() || text == u"  :  :  ")
            text = console::kDefaultBackupTime;
        config_.write(Config::kBackupTime, text.trimmed());
    });
}

void ConsoleCore::showBackupTime(const QString& text) {
    backupTimeText_ = console::maskedBackupTime(text);
    view().setBackupTimeText(backupTimeText_);
}

// A tick that comes late on a busy machine must not skip the day's backup: the backup is due
// when the backup time lies after the previous tick and no later than this one. The first tick
// has no previous one; it is due in the time's very second.
void ConsoleCore::startDailyBackup() {
    const QDateTime now = state_.now();
    const QDateTime previous = std::exchange(previousTick_, now);
    if (!dailyBackup_)
        return;
    const QTime time = QTime::fromString(backupTimeText_.trimmed(), u"hh:mm:ss"_qs);
    if (!time.isValid())
        return;
    const QDateTime due(now.date(), time);
    const bool reached = previous.isValid()
                             ? previous < due && due <= now
                             : now.toString(u"hh:mm:ss"_qs) == time.toString(u"hh:mm:ss"_qs);
    if (reached)
        backUpQuietly();
}
