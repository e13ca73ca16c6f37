// The unattended setup on the console: the administration's sequence of setup steps with nobody
// at the console, each step's start told to the service manager and the outcome on standard
// error; the program ends with the setup.
#include "dbadmin/unattended_setup.h"

#include "console/core/console_core.h"
#include "console/core/process_utils.h"
#include "dbadmin/engine_service.h"
#include "engine/connection.h"
#include "os/error.h"

namespace {

// What the service manager's status says while a step runs; empty: the previous one stays.
QString stepStatus(dbadmin::SetupStep step) {
    switch (step) {
    case dbadmin::SetupStep::CopyInstallationFiles:
        return QStringLiteral("无人值守安装：正在安装数据库引擎");
    case dbadmin::SetupStep::CheckInitialisation:
        return QStringLiteral("无人值守安装：正在初始化数据库");
    case dbadmin::SetupStep::PrepareProgramFolder:
    case dbadmin::SetupStep::ExtractEngine:
    case dbadmin::SetupStep::RunEngineSetup:
    case dbadmin::SetupStep::StartEngine:
    case dbadmin::SetupStep::InitialiseDatabase:
        break;
    }
    return {};
}

} // namespace

void ConsoleCore::startUnattendedSetup() {
    try {
        prepareConsole();
        ExtractEmbeddedTools(programFolder_);
    } catch (const std::exception& error) {
        const auto* failure = dynamic_cast<const os::Error*>(&error);
        endUnattendedSetup({dbadmin::SetupStep::PrepareProgramFolder,
                            failure ? failure->message() : QString::fromLocal8Bit(error.what())});
        return;
    }
    // An engine that is installed already leaves only the database to set up.
    const bool withEngine =
        queryEngineState(config_.databaseConnStrWithoutPassword()) == EngineState::NotService;
    auto* setup =
        new dbadmin::UnattendedSetup(config_, programFolder_, state_.webBase(), withEngine, this);
    connect(setup, &dbadmin::UnattendedSetup::stepStarted, this, [this](dbadmin::SetupStep step) {
        if (const QString status = stepStatus(step); !status.isEmpty())
            tellServiceManager(status);
    });
    connect(setup, &dbadmin::UnattendedSetup::finished, this,
            [this, setup](const dbadmin::SetupOutcome& outcome) {
                endUnattendedSetup(outcome);
                setup->deleteLater();
            });
    setup->start();
}

void ConsoleCore::endUnattendedSetup(const dbadmin::SetupOutcome& outcome) {
    unattendedOutcome_ = outcome;
    view().setBusy(false);
    if (outcome.step == dbadmin::SetupStep::InitialiseDatabase && !outcome.succeeded())
        tellInitialisationFailed(outcome.reason);
    else if (!outcome.succeeded())
        writeToStandardError(outcome.reason, os::LogPriority::Error);
    // A service has no computer to restart: it serves as soon as the setup has ended.
    else if (runsAsService_)
        writeToStandardError(QStringLiteral("数据库初始化完成，服务器开始服务"));
    else
        inform(QStringLiteral("初始化完成，退出后请重启计算机！"));
    view().endProgram();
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
