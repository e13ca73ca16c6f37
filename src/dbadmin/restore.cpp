#include "dbadmin/restore.h"

#include "dbadmin/engine_statements.h"

#include <QFileInfo>

namespace dbadmin {

void restoreFrom(const Config& config, const QString& file) {
    if (!QFileInfo::exists(file))
        throw MissingBackupFile(kMissingFileText + u' ' + file);
    executeAdministration(config.masterConnStr(),
                          QStringLiteral("RESTORE DATABASE Orsel_Person FROM DISK = ") +
                              quotedLiteral(file));
}

} // namespace dbadmin
