// The restore of Orsel_Person from a backup file, on a master connection of its own. Any thread.
#pragma once

#include "state/config.h"
#include "os/error.h"

#include <QString>

namespace dbadmin {

// What the restore says of a file that does not exist.
inline const QString kMissingFileText = QStringLiteral("文件不存在，请确认文件名是否正确！");

// The restore was refused before it began: the file does not exist.
class MissingBackupFile : public os::Error {
public:
    using os::Error::Error;
};

// Restores Orsel_Person from file. Throws, nothing changed: MissingBackupFile (kMissingFileText
// and the file's name) when it does not exist, else os::Error with the engine's reason (a file
// that is not a backup, clients still connected...).
void restoreFrom(const Config& config, const QString& file);

} // namespace dbadmin
