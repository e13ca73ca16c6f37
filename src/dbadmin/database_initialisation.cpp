#include "dbadmin/database_initialisation.h"

#include "dbadmin/engine_service.h"
#include "dbadmin/engine_statements.h"
#include "dbadmin/setup_files.h"
#include "dbadmin/setup_places.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"

#include <QCoreApplication>
#include <QFile>

namespace dbadmin {

namespace {

constexpr int kInitialisationCommandTimeout = 3000;

const QString kCreation = QStringLiteral(
    "create database Orsel_Person ON (NAME = 'Orsel_Person', "
    "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
    "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
    "10%) COLLATE Chinese_PRC_CI_AS");

// The connection string of Orsel_Person from that of the catalog.
QString databaseConnStrOf(QString masterConnStr) {
    return masterConnStr.replace(QStringLiteral("master"), QStringLiteral("Orsel_Person"));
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

bool holdsOldDataFiles(const QString& programFolder) {
    for (const QString& file : {setup::kDataFile, setup::kLogFile}) {
        if (const auto local = place(file, programFolder); local && QFile::exists(*local))
            return true;
    }
    return false;
}

// Writes initstat and the ConnStr of Orsel_Person made from that of the catalog.
void joinDatabase(const Config& config, const QString& masterConnStr) {
    config.write(Config::kInitStat, QStringLiteral("init is ok"));
    config.write(Config::kConnStr, databaseConnStrOf(masterConnStr));
}

} // namespace

InitialisationCheck prepareInitialisation(const Config& config, const QString& programFolder) {
    if (!QFile::exists(programFolder + setup::kSeedBackup))
        return InitialisationCheck::SeedMissing;
    RunEngineStartCommands(config.databaseConnStrWithoutPassword());
    if (holdsOldDataFiles(programFolder))
        return InitialisationCheck::OldDataFiles;
    keepDataFolderToOwner(programFolder);
    return InitialisationCheck::Ready;
}

QString initialisationCheckText(InitialisationCheck check, const QString& webBase) {
    switch (check) {
    case InitialisationCheck::SeedMissing:
        return QStringLiteral("检查文件不完整，请到官网重新下载服务器端再操作") + webBase +
               QStringLiteral("！");
    case InitialisationCheck::OldDataFiles:
        return QStringLiteral(
            "检查到d:\\data中存在旧数据文件，请先移除，旧数据以后也可以复制使用！");
    case InitialisationCheck::Ready:
        break;
    }
    return {};
}

Initialisation initialiseDatabase(const Config& config, const QString& programFolder) {
    const auto progress = [&config](const QString& line) {
        config.write(Config::kInstallLog, line);
    };
    const QString connStr = config.masterConnStr();
    {
        engine::Connection conn;
        conn.setConnectionString(connStr);
        // CREATE and RESTORE DATABASE are administration statements: only the administration's
        // own routines may run them.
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
            joinDatabase(config, connStr);
            return Initialisation::Joined;
        }
        const QString restore = QStringLiteral("RESTORE DATABASE Orsel_Person FROM DISK = ") +
                                quotedLiteral(programFolder + setup::kSeedBackup);
        ado.setCommandText(restore);
        progress(restore);
        ado.execute();
        progress(QStringLiteral("ado.Execute RESTORE DATABASE Orsel_Person ok"));
    }
    joinDatabase(config, connStr);
    return Initialisation::Created;
}

} // namespace dbadmin
