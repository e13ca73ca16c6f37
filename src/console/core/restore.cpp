// Restore from a backup file ("恢复备份"), and the restart that follows it whatever its outcome.
#include "console/core/console_core.h"
#include "console/core/engine_statements.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "os/error.h"
#include "os/process_control.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int kRestoreCommandTimeout = 3000;
constexpr unsigned long kPauseMs = 100;

const console::Message kConfirmation{
    console::MessageIcon::Question, console::MessageButton::Yes | console::MessageButton::No,
    QStringLiteral("断开客户端连接"),
    QStringLiteral("数据恢复功能必须断开所有客户端连接，否则失败?"), console::MessageButton::No};
const console::Message kMissingFile{console::MessageIcon::None, console::MessageButton::Ok,
                                    QStringLiteral("系统提示"),
                                    QStringLiteral("文件不存在，请确认文件名是否正确！")};
const QString kRestored = QStringLiteral("成功恢复数据，现在将重启动本系统，建议重启计算机。");
const QString kNotRestored =
    QStringLiteral("数据恢复失败,请确认没有其它程序已经连接到数据库,现在将重启动本系统。");

// The hourglass for its lifetime.
class BusyCursor {
public:
    explicit BusyCursor(console::ConsoleView& view)
        : view_(view) {
        view_.setBusy(true);
    }
    ~BusyCursor() { view_.setBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    console::ConsoleView& view_;
};

} // namespace

void ConsoleCore::Button4Click() {
    runCommand([this] {
        if (showMessage(kConfirmation) != console::MessageButton::Yes)
            return;
        const QString file =
            view().openFile(QStringLiteral("数据恢复"), console::kOpenDialog1Filter);
        if (file.isEmpty())
            return;
        if (!QFileInfo::exists(file)) {
            showMessage(kMissingFile);
            return;
        }
        const bool restored = restoreDatabase(file);
        showMessage({console::MessageIcon::Information, console::MessageButton::Ok,
                     os::programTitle(), restored ? kRestored : kNotRestored});
        restartProgram();
    });
}

bool ConsoleCore::restoreFromFile(const QString& file) {
    if (!QFileInfo::exists(file)) {
        const QString reason = kMissingFile.text + u' ' + file;
        state_.appendLog(reason, os::LogPriority::Error);
        throw os::Error(reason);
    }
    const bool restored = restoreDatabase(file);
    state_.appendLog(restored ? kRestored : kNotRestored,
                     restored ? os::LogPriority::Info : os::LogPriority::Error);
    return restored;
}

bool ConsoleCore::restoreDatabase(const QString& file) {
    const BusyCursor busy(view());
    try {
        engine::Connection conn(config_.masterConnStr());
        // RESTORE is an administration statement: only the console's own routines may run it.
        conn.setAdministrationAllowed(true);
        conn.open();
        engine::Command command(conn);
        command.setCommandTimeout(kRestoreCommandTimeout);
        QCoreApplication::processEvents();
        QThread::msleep(kPauseMs);
        command.setCommandText(QStringLiteral("RESTORE DATABASE Orsel_Person FROM DISK = ") +
                               console::quotedLiteral(file));
        command.execute();
        return true;
    } catch (const os::Error&) {
        // The failure's message names no reason of the engine; the user is told what to check.
        return false;
    }
}

void ConsoleCore::restartProgram() {
    view().endProgram();
    os::startReplacement(programFolder_ + os::programFileName());
}
