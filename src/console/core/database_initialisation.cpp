// Setup step 2 and InitializeDatabase: Orsel_Person created and filled from the seed backup.
#include "console/core/console_core.h"
#include "console/core/engine_statements.h"
#include "console/core/process_utils.h"
#include "console/core/setup_files.h"
#include "dbadmin/engine_service.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "os/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

using namespace console::setup;

namespace {

constexpr int kInitialisationCommandTimeout = 3000;

const QString kCreation = QStringLiteral(
    "create database Orsel_Person ON (NAME = 'Orsel_Person', "
    "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
    "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
    "10%) COLLATE Chinese_PRC_CI_AS");

// The connection string of Orsel_Person from that of the catalog.
QString databaseConnStrOf(QString masterConnStr) {
    ReplaceAll(masterConnStr, QStringLiteral("master"), QStringLiteral("Orsel_Person"));
    return masterConnStr;
}

// Whether Orsel_Person, found made already, holds the seed's tables: the restore that fills it
// writes all of them in one transaction (a PostgreSQL restore swaps the filled database in whole),
// so one of them stands for all.
bool holdsSeedTables(const QString& databaseConnStr) {
    try {
        engine::Connection conn(databaseConnStr);
        engine::Query query(conn);
        query.setSql(QStringLiteral("SELECT count(*) FROM t_param"));
        query.open();
        return true;
    } catch (const engine::EngineError& e) {
        if (e.code() == engine::ErrorCode::StatementInvalid)
            return false;
        throw;
    }
}

} // namespace

void ConsoleCore::BitBtn2Click() {
    runCommand([this] {
        if (IsProcessRunning(kEngineSetupName))
            return;
        if (!QFile::exists(programFolder_ + kSeedBackup)) {
            view().setBusy(false);
            inform(QStringLiteral("检查文件不完整，请到官网重新下载服务器端再操作") +
                       state_.webBase() + QStringLiteral("！"),
                   os::LogPriority::Error);
            return;
        }
        view().setBusy(true);
        RunEngineStartCommands(config_.databaseConnStrWithoutPassword());
        const auto dataFile = place(kDataFile);
        const auto logFile = place(kLogFile);
        if ((dataFile && QFile::exists(*dataFile)) || (logFile && QFile::exists(*logFile))) {
            view().setBusy(false);
            inform(QStringLiteral(
                       "检查到d:\\data中存在旧数据文件，请先移除，旧数据以后也可以复制使用！"),
                   os::LogPriority::Error);
            return;
        }
        keepDataFolderToOwner();
        installtime->start();
    });
}

void ConsoleCore::installtimeTimer() {
    runCommand([this] {
        try {
            InitializeDatabase();
            view().setBusy(false);
            // A service has no computer to restart: it serves as soon as the setup has ended.
            if (runsAsService_)
                writeToStandardError(QStringLiteral("数据库初始化完成，服务器开始服务"));
            else
                inform(QStringLiteral("初始化完成，退出后请重启计算机！"));
        } catch (const std::exception& error) {
            config_.write(Config::kInitStat, QString());
            view().setBusy(false);
            // The box names no reason; the journal and the terminal get the engine's.
            writeToStandardError(QString::fromUtf8(error.what()), os::LogPriority::Error);
            inform(QStringLiteral("初始化失败，请到官网重新下载服务器端完整安装包") +
                       state_.webBase() + QStringLiteral("，如果有旧数据请备份安装后导入！"),
                   os::LogPriority::Error);
        }
    });
    view().endProgram();
}

void ConsoleCore::InitializeDatabase() {
    installtime->stop();
    const auto progress = [this](const QString& line) { config_.write(Config::kInstallLog, line); };
    QString connStr = config_.masterConnStr();
    {
        engine::Connection conn;
        conn.setConnectionString(connStr);
        // CREATE and RESTORE DATABASE are administration statements: only the console's own
        // routines may run them.
        conn.setAdministrationAllowed(true);
        progress(QStringLiteral("conn.Connected 连接之前"));
        conn.open();
        progress(QStringLiteral("conn.Connected 连接成功"));
        engine::Command ado(conn);
        progress(QStringLiteral("TADOCommand.Create ok"));
        progress(QStringLiteral("ado.Connection ok"));
        ado.setCommandTimeout(kInitialisationCommandTimeout);
        QCoreApplication::processEvents();
        progress(QStringLiteral("ado.Connection ok Application.ProcessMessages"));
        ado.setCommandText(kCreation);
        progress(kCreation);
        try {
            ado.execute();
            progress(QStringLiteral("ado.Execute create database Orsel_Person ok"));
        } catch (const engine::EngineError& e) {
            // Another application server on the same database server set it up first: this one
            // joins it as it is, with its data.
            if (e.code() != engine::ErrorCode::DatabaseExists ||
                !holdsSeedTables(databaseConnStrOf(connStr)))
                throw;
            progress(QStringLiteral("Orsel_Person is initialised: joined"));
            joinDatabase(connStr);
            return;
        }
        const QString restore = QStringLiteral("RESTORE DATABASE Orsel_Person FROM DISK = ") +
                                console::quotedLiteral(programFolder_ + kSeedBackup);
        ado.setCommandText(restore);
        progress(restore);
        ado.execute();
        progress(QStringLiteral("ado.Execute RESTORE DATABASE Orsel_Person ok"));
    }
    joinDatabase(connStr);
}

void ConsoleCore::joinDatabase(const QString& masterConnStr) {
    config_.write(Config::kInitStat, QStringLiteral("init is ok"));
    config_.write(Config::kConnStr, databaseConnStrOf(masterConnStr));
}
