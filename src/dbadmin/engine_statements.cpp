#include "dbadmin/engine_statements.h"

#include "engine/command.h"
#include "engine/connection.h"

#include <QThread>

namespace dbadmin {

namespace {

constexpr int kCommandTimeout = 3000;
constexpr unsigned long kPauseMs = 100;

} // namespace

void executeAdministration(const QString& connStr, const QString& sql) {
    engine::Connection conn(connStr);
    conn.setAdministrationAllowed(true);
    conn.open();
    engine::Command command(conn);
    command.setCommandTimeout(kCommandTimeout);
    QThread::msleep(kPauseMs);
    command.setCommandText(sql);
    command.execute();
}

} // namespace dbadmin
