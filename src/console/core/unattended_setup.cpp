// The unattended setup: both setup steps through the same routines with nobody at the console,
// the engine's setup program in quiet mode, every box on standard error.
#include "console/core/console_core.h"
#include "console/core/process_utils.h"
#include "console/core/setup_files.h"
#include "dbadmin/engine_service.h"
#include "engine/connection.h"
#include "os/error.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace {

// How often the run looks whether the engine's setup program has come and gone, and how long it
// waits for that in all.
constexpr int kWatchMs = 500;
constexpr int kEngineSetupLimitMs = 10 * 60 * 1000;

} // namespace

void ConsoleCore::startUnattendedSetup() {
    unattended_ = true;
    bool prepared = false;
    runCommand([this, &prepared] {
        prepareConsole();
        ExtractEmbeddedTools(programFolder_);
        prepared = true;
    });
    if (!prepared) {
        view().endProgram();
        return;
    }
    // An engine that is installed already leaves only the database to set up.
    if (QueryEngineState(config_.databaseConnStrWithoutPassword()) == u"not_service") {
        tellServiceManager(QStringLiteral("无人值守安装：正在安装数据库引擎"));
        BitBtn1Click();
        if (!InstallMsde->isActive()) {
            view().endProgram();
            return;
        }
    }
    auto* watch = new QTimer(this);
    watch->setInterval(kWatchMs);
    const QDeadlineTimer deadline(kEngineSetupLimitMs);
    connect(watch, &QTimer::timeout, this, [this, watch, deadline] {
        const bool engineSetupPending =
            InstallMsde->isActive() || IsProcessRunning(console::setup::kEngineSetupName);
        if (engineSetupPending && !deadline.hasExpired())
            return;
        watch->deleteLater();
        if (engineSetupPending) {
            writeToStandardError(QStringLiteral("The engine's setup program did not finish"),
                                 os::LogPriority::Error);
            view().endProgram();
            return;
        }
        // Step 2 arms installtime, whose run ends the program; when it does not, nothing will.
        tellServiceManager(QStringLiteral("无人值守安装：正在初始化数据库"));
        BitBtn2Click();
        if (!installtime->isActive())
            view().endProgram();
    });
    watch->start();
}

bool ConsoleCore::needsSetup() const {
    return config_.read(Config::kInitStat).isEmpty();
}

bool ConsoleCore::databaseServes() const {
    if (needsSetup())
        return false;
    try {
        engine::Connection conn(config_.databaseConnStr());
        conn.open();
        return true;
    } catch (const os::Error& error) {
        writeToStandardError(error.message(), os::LogPriority::Error);
        return false;
    }
}
