// The steps of the administration statements on PostgreSQL, each on the administration's own
// connection to the maintenance database. One thread.
#pragma once

#include "engine/detail/admin_statement.h"
#include "engine/postgres/admin_connection.h"

namespace engine::postgres {

// The folder in which relative file names of BACKUP and RESTORE are taken.
QString backupFolder();

void backupDatabase(const BackupDatabase& statement, const AdminConnection& maintenance,
                    const ServerTarget& target, const Deadline& deadline);
void restoreDatabase(const RestoreDatabase& statement, const AdminConnection& maintenance,
                     const ServerTarget& target, int sessionBackendPid, const Deadline& deadline);

} // namespace engine::postgres
