#include "dbadmin/restore.h"

#include "dbadmin/engine_statements.h"
#include "engine/command.h"
#include "engine/connection.h"

#include <QFileInfo>
#include <QThread>

namespace dbadmin {

namespace {

constexpr int kRestoreCommandTimeout = 3000;
constexpr unsigned long kPauseMs = 100;

} // namespace

void restoreFrom(const Config& config, const QString& file) {
    if (!QFileInfo::exists(file))
        throw MissingBackupFile(kMissingFileText + u' ' + file);
    engine::Connection conn(config.masterConnStr());
    // RESTORE is an administration statement: only the administration's own routines may run it.
    conn.setAdministrationAllowed(true);
    conn.open();
    engine::Command command(conn);
    command.setCommandTimeout(kRestoreCommandTimeout);
    QThread::msleep(kPauseMs);
    command.setCommandText(QStringLiteral("RESTORE DATABASE Orsel_Person FROM DISK = ") +
                           quotedLiteral(file));
    command.execute();
}

} // namespace dbadmin
