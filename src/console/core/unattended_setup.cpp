// The unattended setup: both setup steps with nobody at the console, the engine's setup program in
// quiet mode, every box on standard error, and each program's outcome checked as it ends.
#include "console/core/console_core.h"
#include "console/core/file_copy.h"
#include "console/core/process_utils.h"
#include "console/core/setup_files.h"
#include "console/core/setup_program_run.h"
#include "dbadmin/engine_service.h"
#include "engine/connection.h"
#include "os/error.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace console::setup;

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
    if (QueryEngineState(config_.databaseConnStrWithoutPassword()) == u"not_service")
        installEngineUnattended();
    else
        initialiseDatabaseUnattended();
}

// As setup step 1, with each step's outcome checked: the copies, the extraction, the setup
// program's start and its exit.
void ConsoleCore::installEngineUnattended() {
    tellServiceManager(QStringLiteral("无人值守安装：正在安装数据库引擎"));
    if (!shippedFilesPresent()) {
        view().endProgram();
        return;
    }
    const auto archiver = place(kArchiverOnC);
    const auto archive = place(kArchiveOnC);
    const auto folder = place(kExtractionFolder);
    const auto setupProgram = place(kEngineSetupProgram);
    if (!archiver || !archive || !folder || !setupProgram) {
        failUnattendedSetup(QStringLiteral("找不到 C: 盘的目录：请检查安装设置 DriveC"));
        return;
    }
    if (!copyProgramOver(programFolder_ + kArchiver, *archiver) ||
        !copyFileOver(programFolder_ + kEngineArchive, *archive, 0600)) {
        failUnattendedSetup(QStringLiteral("无法把安装文件复制到 ") + QFileInfo(*archive).path());
        return;
    }
    const QString setup = *setupProgram;
    runSetupProgram(
        *archiver, extractionArguments(*archive, *folder), QStringLiteral("解压数据库引擎安装包"),
        [this, setup] {
            if (!QFile::exists(setup)) {
                failUnattendedSetup(QStringLiteral("解压后找不到数据库引擎安装程序 ") + setup);
                return;
            }
            // The setup program asks nothing and takes the installation's sa
            // password.
            runSetupProgram(setup, {QStringLiteral("/quiet")}, QStringLiteral("数据库引擎安装程序"),
                            [this] {
                                RunEngineStartCommands(config_.databaseConnStrWithoutPassword());
                                initialiseDatabaseUnattended();
                            });
        });
}

void ConsoleCore::runSetupProgram(const QString& program, const QStringList& arguments,
                                  const QString& what, const std::function<void()>& next) {
    auto* run = new console::SetupProgramRun(program, arguments, what, this);
    connect(run, &console::SetupProgramRun::succeeded, this, next);
    connect(run, &console::SetupProgramRun::failed, this, &ConsoleCore::failUnattendedSetup);
}

void ConsoleCore::failUnattendedSetup(const QString& reason) {
    view().setBusy(false);
    writeToStandardError(reason, os::LogPriority::Error);
    view().endProgram();
}

void ConsoleCore::initialiseDatabaseUnattended() {
    // Step 2 arms installtime, whose run ends the program; when it does not, nothing will.
    tellServiceManager(QStringLiteral("无人值守安装：正在初始化数据库"));
    BitBtn2Click();
    if (!installtime->isActive())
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
