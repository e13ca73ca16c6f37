// Carrying out the administration statements in an instance: CREATE DATABASE, DROP DATABASE,
// BACKUP DATABASE and RESTORE DATABASE. Any thread; statements of several connections and
// processes are serialised by the master catalog where they change it.
#pragma once

#include "engine/detail/admin_statement.h"
#include "engine/deadline.h"
#include "engine/sqlite/catalog.h"

namespace engine::sqlite {

// Throws EngineError with the engine's message when the statement fails; an interrupted
// statement fails with Timeout once the deadline has passed.
void carryOut(const AdminStatement& statement, const InstanceLayout& layout,
              const Deadline& deadline);

void createDatabase(const CreateDatabase& statement, const InstanceLayout& layout,
                    const Deadline& deadline);
void dropDatabase(const QString& name, const InstanceLayout& layout, const Deadline& deadline);
void backupDatabase(const BackupDatabase& statement, const InstanceLayout& layout,
                    const Deadline& deadline);
void restoreDatabase(const RestoreDatabase& statement, const InstanceLayout& layout,
                     const Deadline& deadline);

} // namespace engine::sqlite
