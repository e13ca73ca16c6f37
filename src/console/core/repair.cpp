// Repair ("修复数据库"): Orsel_Person made afresh from a chosen backup, the old data files kept as
// .bak copies; for the engine that no longer holds the database, as after a reinstallation. While
// the engine still holds it, the repair refuses before it moves anything.
#include "console/core/console_core.h"
#include "console/core/file_copy.h"
#include "console/core/setup_files.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "os/error.h"
#include "os/service_manager.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace console::setup;

namespace {

constexpr unsigned long kAfterStopMs = 2000;
constexpr unsigned long kAfterStartMs = 3000;
// Seconds that the engine may take to tell whether it holds the database.
constexpr int kHoldingTimeout = 5;

const console::Message kQuestion{
    console::MessageIcon::Question, console::MessageButton::Yes | console::MessageButton::No,
    QStringLiteral("修复数据库"),
    QStringLiteral(
        "在特殊情况(例：重装系统后)下可执行修复数据库,为避免数据丢失,请先自行备份原数据库?"),
    console::MessageButton::No};
const console::Message kMissingFile{console::MessageIcon::None, console::MessageButton::Ok,
                                    QStringLiteral("系统提示"),
                                    QStringLiteral("文件不存在，请确认文件名是否正确！")};

const console::Message kDatabaseHeld{
    console::MessageIcon::Warning, console::MessageButton::Ok, QStringLiteral("修复数据库"),
    QStringLiteral("数据库引擎中仍有数据库 Orsel_Person，修复只用于引擎中已没有该数据库的情况"
                   "（例：重装系统后）。未做任何更改；要换用备份中的数据，请用“恢复备份”。")};

// Connecting to the database tells whether the engine holds it: a database that it lists but
// whose files are gone is held as well, and its creation would fail.
enum class Holding { Held, NotHeld, Unknown };

Holding databaseHolding(const QString& databaseConnStr) {
    try {
        engine::Connection conn(databaseConnStr);
        conn.setConnectionTimeout(kHoldingTimeout);
        conn.open();
        return Holding::Held;
    } catch (const engine::EngineError& error) {
        if (error.code() == engine::ErrorCode::DatabaseMissing)
            return Holding::NotHeld;
        if (error.code() == engine::ErrorCode::DatabaseUnavailable)
            return Holding::Held;
        return Holding::Unknown;
    } catch (const os::Error&) {
        return Holding::Unknown;
    }
}

// Both engines' services, the default instance's too: those that do not exist are passed over.
const QStringList kServices = {QStringLiteral("MSSQLSERVER"), QStringLiteral("SQLSERVERAGENT"),
                               QStringLiteral("MSSQL$quillanperson"),
                               QStringLiteral("SQLAgent$quillanperson")};

QStringList serviceCommands(const QString& verb) {
    QStringList lines;
    for (const QString& service : kServices)
        lines << QStringLiteral("sc %1 %2").arg(verb, service);
    return lines;
}

// Sets the old file aside as a .bak copy beside it (replacing an older copy) and removes it.
void setAside(const QString& file) {
    if (!QFile::exists(file))
        return;
    copyFileOver(file, file + QStringLiteral(".bak"), 0600);
    QFile::remove(file);
}

} // namespace

void ConsoleCore::Label12Click() {
    runCommand([this] {
        if (showMessage(kQuestion) != console::MessageButton::Yes)
            return;
        const QString file =
            view().openFile(QStringLiteral("从备份文件修复数据库"), console::kOpenDialog1Filter);
        if (file.isEmpty())
            return;
        if (!QFile::exists(file)) {
            showMessage(kMissingFile);
            return;
        }
        // Asked before the engine restarts, so that clients of a database that stays are not cut
        // off; an engine that does not answer yet is asked again once it has been started.
        const Holding before = databaseHolding(config_.databaseConnStr());
        if (before == Holding::Held) {
            showMessage(kDatabaseHeld);
            return;
        }
        const os::ServiceManager services;
        services.runCommandLinesDetached(serviceCommands(QStringLiteral("stop")));
        QThread::msleep(kAfterStopMs);
        services.runCommandLinesDetached(serviceCommands(QStringLiteral("start")));
        if (before == Holding::Unknown) {
            os::ServiceManager::waitForDetachedCommands();
            if (databaseHolding(config_.databaseConnStr()) == Holding::Held) {
                showMessage(kDatabaseHeld);
                return;
            }
        }
        for (const QString& place : {kLogFile, QStringLiteral("d:\\data\\Orsel_Person.mdf")}) {
            if (const auto local = this->place(place))
                setAside(*local);
        }
        const QString seed = programFolder_ + kSeedBackup;
        if (QFileInfo(file).canonicalFilePath() != QFileInfo(seed).canonicalFilePath())
            copyFileOver(file, seed, 0600);
        QThread::msleep(kAfterStartMs);
        repairFromSeed();
    });
}

void ConsoleCore::repairFromSeed() {
    try {
        InitializeDatabase();
        view().setBusy(false);
        inform(QStringLiteral("修复成功！"));
    } catch (const std::exception&) {
        view().setBusy(false);
        inform(QStringLiteral("检测初始文件失败,可能是文件不完整,请到官网下载文件完整包重新安装") +
               state_.webBase() + QStringLiteral("!"));
    }
}
