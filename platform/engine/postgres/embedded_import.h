// Restoring a backup of the embedded engine into a PostgreSQL database: the translator's
// functions, the tables rebuilt in SQL Server's dialect (embedded_ddl.h) and written for
// PostgreSQL by the translator as a client's definitions are, every row, the identities going on
// from where they stood, the indexes and the views. One thread.
#pragma once

#include "engine/postgres/admin_connection.h"

namespace engine::postgres {

// Copies the database image of the embedded engine's backup file at path into the empty database
// open as target, in one transaction. disk is the statement's name of the file. Throws
// EngineError: BackupUnreadable for a damaged image, the server's errors otherwise.
void importEmbeddedBackup(const QString& path, const QString& disk, const AdminConnection& target,
                          const Deadline& deadline);

} // namespace engine::postgres
