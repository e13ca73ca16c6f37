#include "console/control/control_requests.h"

#include "console/core/console_core.h"
#include "dbadmin/backup_files.h"
#include "dbadmin/engine_service.h"
#include "os/program_info.h"

#include <QDir>
#include <QFileInfoList>

namespace control {

namespace {

constexpr auto kTimeFormat = "yyyy-MM-dd hh:mm:ss";

QFileInfoList backupFiles(const QString& programFolder) {
    return dbadmin::backupFiles(dbadmin::backupFolder(programFolder, os::InstallSettings()));
}

QString newestBackup(const QString& programFolder) {
    const QFileInfoList files = backupFiles(programFolder);
    // last() needs a non-empty list, so a folder that is empty or absent is answered here.
    if (files.isEmpty())
        return QStringLiteral("none");
    const QFileInfo& newest = files.last();
    return newest.absoluteFilePath() + u"  "_qs +
           newest.lastModified().toString(QLatin1StringView(kTimeFormat));
}

} // namespace

QStringList statusLines(ConsoleCore& console, int liveClients, const QString& databaseLabel) {
    ConsoleState& state = console.state();
    const QString newest = console.webRefresh().latestServerVersion();
    return {u"connections: "_qs + state.connectionCount(),
            u"clients now: "_qs + QString::number(liveClients),
            u"status: "_qs + state.statusText(),
            u"database: "_qs + databaseLabel,
            u"version: "_qs + os::programVersion(),
            u"newest version: "_qs + (newest.isEmpty() ? QStringLiteral("unknown") : newest),
            u"engine: "_qs + engineStateWord(queryEngineState(
                                 console.config().databaseConnStrWithoutPassword())),
            u"last backup: "_qs + newestBackup(console.programFolder())};
}

QStringList backupLines(const QString& programFolder) {
    QStringList lines;
    for (const QFileInfo& file : backupFiles(programFolder))
        lines << QStringLiteral("%1  %2  %3")
                     .arg(file.lastModified().toString(QLatin1StringView(kTimeFormat)))
                     .arg(file.size())
                     .arg(file.absoluteFilePath());
    return lines;
}

} // namespace control
