// Running PostgreSQL's own client programs (pg_dump, pg_restore) for the administration. Any
// thread.
#pragma once

#include "engine/deadline.h"
#include "engine/postgres/server_target.h"

#include <QByteArray>
#include <QStringList>

namespace engine::postgres {

// The --dbname argument that names the database (as a connection string, so that no character
// of the name is read as anything else).
QString databaseArgument(const QString& database);

// Runs program with arguments, the target's server and login in the child's environment (the
// password there alone, never on its command line), and returns its standard output. Throws
// EngineError: Timeout when the deadline passes (the child is killed first), StatementFailed with
// the program's own message when it fails.
QByteArray runClientProgram(const QString& program, const QStringList& arguments,
                            const ServerTarget& target, const Deadline& deadline);

} // namespace engine::postgres
