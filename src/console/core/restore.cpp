// Restore from a backup file ("恢复备份"), and the restart that follows it whatever its outcome.
#include "dbadmin/restore.h"

#include "console/core/console_core.h"
#include "os/error.h"
#include "os/process_control.h"

#include <QCoreApplication>

namespace {

const console::Message kConfirmation{
    console::MessageIcon::Question, console::MessageButton::Yes | console::MessageButton::No,
    QStringLiteral("断开客户端连接"),
    QStringLiteral("数据恢复功能必须断开所有客户端连接，否则失败?"), console::MessageButton::No};
const QString kRestored = QStringLiteral("成功恢复数据，现在将重启动本系统，建议重启计算机。");
const QString kNotRestored =
    QStringLiteral("数据恢复失败,请确认没有其它程序已经连接到数据库,现在将重启动本系统。");

// The hourglass for its lifetime.
class BusyCursor {
public:
    explicit BusyCursor(console::ConsoleView& view)
        : view_(view) {
        view_.setBusy(true);
        // The hourglass shows before the restore holds the loop up.
        QCoreApplication::processEvents();
    }
    ~BusyCursor() { view_.setBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    console::ConsoleView& view_;
};

} // namespace

void ConsoleCore::restoreBackup() {
    runCommand([this] {
        const auto file = chooseBackupFile(kConfirmation, QStringLiteral("数据恢复"));
        if (!file)
            return;
        bool restored = true;
        try {
            const BusyCursor busy(view());
            dbadmin::restoreFrom(config_, *file);
        } catch (const os::Error& error) {
            restored = false;
            // The box names no reason of the engine and tells the user what to check; standard
            // error gets the engine's.
            writeToStandardError(error.message(), os::LogPriority::Error);
        }
        showMessage({console::MessageIcon::Information, console::MessageButton::Ok,
                     os::programTitle(), restored ? kRestored : kNotRestored});
        restartProgram();
    });
}

QString ConsoleCore::restoreFrom(const QString& file) {
    try {
        dbadmin::restoreFrom(config_, file);
    } catch (const dbadmin::MissingBackupFile& error) {
        state_.appendLog(error.message(), os::LogPriority::Error);
        throw;
    } catch (const os::Error& error) {
        const QString outcome = kNotRestored + u' ' + error.message();
        state_.appendLog(outcome, os::LogPriority::Error);
        throw os::Error(outcome);
    }
    state_.appendLog(kRestored);
    return kRestored;
}

void ConsoleCore::restartProgram() {
    view().endProgram();
    emit replacementStarting();
    os::startReplacement(programFolder_ + os::programFileName());
}
