// Setup step 2 ("第二步 注册数据库"): the checks, then installtime initialises the database and
// ends the program.
#include "dbadmin/database_initialisation.h"

#include "console/core/console_core.h"
#include "os/error.h"

#include <QTimer>

void ConsoleCore::initialiseDatabase() {
    runCommand([this] {
        if (engineSetupRuns())
            return;
        view().setBusy(true);
        const dbadmin::InitialisationCheck check =
            dbadmin::prepareInitialisation(config_, programFolder_);
        if (check != dbadmin::InitialisationCheck::Ready) {
            view().setBusy(false);
            inform(dbadmin::initialisationCheckText(check, state_.webBase()),
                   os::LogPriority::Error);
            return;
        }
        installtime->start();
    });
}

void ConsoleCore::finishInitialisation() {
    installtime->stop();
    runCommand([this] {
        try {
            dbadmin::initialiseDatabase(config_, programFolder_);
            view().setBusy(false);
            inform(QStringLiteral("初始化完成，退出后请重启计算机！"));
        } catch (const std::exception& error) {
            config_.write(Config::kInitStat, QString());
            view().setBusy(false);
            tellInitialisationFailed(QString::fromUtf8(error.what()));
        }
    });
    view().endProgram();
}

void ConsoleCore::tellInitialisationFailed(const QString& reason) {
    // The box names no reason; the journal and the terminal get the engine's.
    writeToStandardError(reason, os::LogPriority::Error);
    inform(QStringLiteral("初始化失败，请到官网重新下载服务器端完整安装包") + state_.webBase() +
               QStringLiteral("，如果有旧数据请备份安装后导入！"),
           os::LogPriority::Error);
}
