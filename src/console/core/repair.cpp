// Repair ("修复数据库"): the question, the chosen backup, the repair, and its boxes.
#include "dbadmin/repair.h"

#include "console/core/console_core.h"
#include "os/error.h"

namespace {

const console::Message kQuestion{
    console::MessageIcon::Question, console::MessageButton::Yes | console::MessageButton::No,
    QStringLiteral("修复数据库"),
    QStringLiteral(
        "在特殊情况(例：重装系统后)下可执行修复数据库,为避免数据丢失,请先自行备份原数据库?"),
    console::MessageButton::No};

const console::Message kDatabaseHeld{
    console::MessageIcon::Warning, console::MessageButton::Ok, QStringLiteral("修复数据库"),
    QStringLiteral("数据库引擎中仍有数据库 Orsel_Person，修复只用于引擎中已没有该数据库的情况"
                   "（例：重装系统后）。未做任何更改；要换用备份中的数据，请用“恢复备份”。")};

} // namespace

void ConsoleCore::repairDatabase() {
    runCommand([this] {
        const auto file = chooseBackupFile(kQuestion, QStringLiteral("从备份文件修复数据库"));
        if (!file)
            return;
        try {
            if (dbadmin::repairFrom(config_, programFolder_, *file) ==
                dbadmin::Repair::DatabaseHeld) {
                showMessage(kDatabaseHeld);
                return;
            }
            view().setBusy(false);
            inform(QStringLiteral("修复成功！"));
        } catch (const os::Error& error) {
            view().setBusy(false);
            // The box names no reason; standard error gets the engine's.
            writeToStandardError(error.message(), os::LogPriority::Error);
            inform(
                QStringLiteral("检测初始文件失败,可能是文件不完整,请到官网下载文件完整包重新安装") +
                state_.webBase() + QStringLiteral("!"));
        }
    });
}
