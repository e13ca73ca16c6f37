// Carrying out the administration statements on a PostgreSQL server: CREATE DATABASE, DROP
// DATABASE, BACKUP DATABASE and RESTORE DATABASE, with the behaviour that the embedded engine
// has (docs/engine.md). Any thread.
#pragma once

#include "engine/detail/admin_statement.h"
#include "engine/deadline.h"
#include "engine/postgres/server_target.h"

namespace engine::postgres {

// target is the session's server and login. The session's own backend (sessionBackendPid) does
// not count as a use of a database that is dropped or restored. Throws EngineError with the
// same error kinds as the embedded engine; an interrupted statement fails with Timeout once the
// deadline has passed.
void carryOut(const AdminStatement& statement, const ServerTarget& target, int sessionBackendPid,
              const Deadline& deadline);

} // namespace engine::postgres
