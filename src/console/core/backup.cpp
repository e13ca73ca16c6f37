// The daily and immediate backup of Orsel_Person, its daily trigger and the backup time.
#include "console/core/backup_files.h"
#include "console/core/backup_time.h"
#include "console/core/console_core.h"
#include "console/core/engine_statements.h"
#include "console/core/failure_wording.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/connection_string.h"
#include "os/error.h"
#include "os/install_settings.h"
#include "os/posix_file.h"

#include <QThread>
#include <utility>

namespace {

constexpr int kBackupCommandTimeout = 3000;
constexpr unsigned long kPauseMs = 100;

// 备份Orsel_Person<yyyy-m-d>.dbk in the backups' folder: one file a day.
QString backupPath(const QString& folder, const QDate& day) {
    return folder + QStringLiteral("备份Orsel_Person%1-%2-%3.dbk")
                        .arg(day.year())
                        .arg(day.month())
                        .arg(day.day());
}

} // namespace

QString ConsoleCore::backUpNow() {
    try {
        return writeBackup();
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

QString ConsoleCore::writeBackup() {
    const os::InstallSettings install;
    const QString folder = console::backupFolder(programFolder_, install);
    // The backups hold the whole database: their folder is for the server's user alone.
    os::posix::makeOwnerOnlyFolders(folder);
    const QString path = backupPath(folder, state_.now().date());
    engine::Connection conn(config_.databaseConnStr());
    // BACKUP is an administration statement: only the console's own routines may run it.
    conn.setAdministrationAllowed(true);
    conn.open();
    engine::Command command(conn);
    command.setCommandTimeout(kBackupCommandTimeout);
    QThread::msleep(kPauseMs);
    command.setCommandText(QStringLiteral("BACKUP DATABASE Orsel_Person TO DISK = ") +
                           console::quotedLiteral(path) + QStringLiteral(" WITH INIT"));
    command.execute();
    // Only a backup that succeeded makes room: the one just written stays, whatever its age.
    const QStringList left = console::removeOldBackups(folder, console::backupsKept(install), path);
    if (!left.isEmpty())
        state_.appendLog(QStringLiteral("旧备份无法删除：") + left.join(u", "_qs),
                         os::LogPriority::Warning);
    return path;
}

void ConsoleCore::BackupDatabase() {
    try {
        backUpNow();
    } catch (const os::Error&) {
        // Nobody is told at the console; the log has the reason.
    }
}

void ConsoleCore::Label9Click() {
    BackupDatabase();
}

void ConsoleCore::dxMaskEdit1Exit() {
    runCommand([this] {
        QString text = view().backupTimeText();
        if (text.isEmpty() || text == u"  :  :  ")
            text = console::kDefaultBackupTime;
        config_.write(Config::kBackupTime, text.trimmed());
    });
}

// A tick that comes late on a busy machine must not skip the day's backup: the backup is due
// when the field's time lies after the previous tick and no later than this one. The first tick
// has no previous one; it is due in the field's very second.
void ConsoleCore::startDailyBackup() {
    const QDateTime now = state_.now();
    const QDateTime previous = std::exchange(previousTick_, now);
    if (!view().dailyBackupChecked())
        return;
    const QTime time = QTime::fromString(view().backupTimeText().trimmed(), u"hh:mm:ss"_qs);
    if (!time.isValid())
        return;
    const QDateTime due(now.date(), time);
    const bool reached = previous.isValid()
                             ? previous < due && due <= now
                             : now.toString(u"hh:mm:ss"_qs) == time.toString(u"hh:mm:ss"_qs);
    if (reached)
        BackupDatabase();
}
