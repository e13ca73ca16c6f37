// The image of a backup file as a restore uses it: copied into a private file of the instance and
// checked there, whole, before anything of the live database changes, so that neither a file
// replaced under the restore nor a crafted schema reaches the database. Any thread.
#pragma once

#include "engine/detail/backup_file.h"
#include "engine/deadline.h"
#include "engine/sqlite/catalog.h"
#include "os/posix_file.h"

#include <QString>

namespace engine::sqlite {

class RestoreImage {
public:
    // Copies the image of the backup file at path (whose checked header is header) beside the
    // database's data file and checks the copy: the same bytes as the header's hash, intact, and
    // a schema that a database of this system holds (allowedSchemaProblem). Throws EngineError
    // (BackupUnreadable, FileError for the copy, Timeout) with the reason; the copy goes then.
    RestoreImage(const QString& path, const QString& disk, const BackupHeader& header,
                 const DatabaseEntry& entry, const Deadline& deadline);

    // The checked copy, a database file of its own; removed when the object goes.
    const QString& path() const { return copy_.path(); }

private:
    os::posix::TempFile copy_;
};

// Why the schema of db holds what no database of this system makes, or empty: a virtual table,
// or a view, trigger, default, check, generated column or index expression that calls a
// function outside SQLite's built-in ones or load_extension (the full-text tokenizer function
// fts3_tokenizer among them, which reads and writes memory addresses).
QString schemaProblems(const Database& db);

} // namespace engine::sqlite
