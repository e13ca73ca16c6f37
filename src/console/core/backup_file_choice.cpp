// The steps that the restore and the repair share before they change anything: the question,
// the file dialog and the check that the chosen file exists.
#include "console/core/console_core.h"
#include "dbadmin/restore.h"

#include <QFileInfo>

std::optional<QString> ConsoleCore::chooseBackupFile(const console::Message& question,
                                                     const QString& dialogTitle) {
    if (showMessage(question) != console::MessageButton::Yes)
        return std::nullopt;
    const QString file = view().openFile(dialogTitle, console::kOpenDialog1Filter);
    if (file.isEmpty())
        return std::nullopt;
    if (!QFileInfo::exists(file)) {
        showMessage({console::MessageIcon::None, console::MessageButton::Ok,
                     QStringLiteral("系统提示"), dbadmin::kMissingFileText});
        return std::nullopt;
    }
    return file;
}
