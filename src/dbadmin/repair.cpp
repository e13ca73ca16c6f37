#include "dbadmin/repair.h"

#include "dbadmin/database_initialisation.h"
#include "dbadmin/file_copy.h"
#include "dbadmin/setup_files.h"
#include "dbadmin/setup_places.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "os/error.h"
#include "os/service_manager.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace dbadmin {

namespace {

constexpr unsigned long kAfterStopMs = 2000;
constexpr unsigned long kAfterStartMs = 3000;
// Seconds that the engine may take to tell whether it holds the database.
constexpr int kHoldingTimeout = 5;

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

Repair repairFrom(const Config& config, const QString& programFolder, const QString& file) {
    // Asked before the engine restarts, so that clients of a database that stays are not cut
    // off; an engine that does not answer yet is asked again once it has been started.
    const Holding before = databaseHolding(config.databaseConnStr());
    if (before == Holding::Held)
        return Repair::DatabaseHeld;
    const os::ServiceManager services;
    services.runCommandLinesDetached(serviceCommands(QStringLiteral("stop")));
    QThread::msleep(kAfterStopMs);
    services.runCommandLinesDetached(serviceCommands(QStringLiteral("start")));
    if (before == Holding::Unknown) {
        os::ServiceManager::waitForDetachedCommands();
        if (databaseHolding(config.databaseConnStr()) == Holding::Held)
            return Repair::DatabaseHeld;
    }
    for (const QString& windowsPath :
         {setup::kLogFile, QStringLiteral("d:\\data\\Orsel_Person.mdf")}) {
        if (const auto local = place(windowsPath, programFolder))
            setAside(*local);
    }
    const QString seed = programFolder + setup::kSeedBackup;
    if (QFileInfo(file).canonicalFilePath() != QFileInfo(seed).canonicalFilePath())
        copyFileOver(file, seed, 0600);
    QThread::msleep(kAfterStartMs);
    initialiseDatabase(config, programFolder);
    return Repair::Done;
}

} // namespace dbadmin
