// The files and places of the first-time setup and the repair: what ships beside the executable,
// and the described places on the drives C: and D: (Windows paths, which os::localPath turns into
// places under the system root; program files lose their ".exe"). Any thread.
#pragma once

#include <QString>

namespace dbadmin::setup {

// Beside the executable.
inline const QString kEngineArchive = QStringLiteral("quillanpersonmsde.rar");
inline const QString kSeedBackup = QStringLiteral("Orsel_Person.dbk");
inline const QString kArchiver = QStringLiteral("rar");

// The engine's setup program, as a process name.
inline const QString kEngineSetupName = QStringLiteral("setup");

inline const QString kArchiverOnC = QStringLiteral("c:\\rar");
inline const QString kArchiveOnC = QStringLiteral("c:\\quillanpersonmsde.rar");
inline const QString kExtractionFolder = QStringLiteral("c:\\quillanpersonmsde\\");
inline const QString kEngineSetupProgram = QStringLiteral("C:\\quillanpersonmsde\\setup");

inline const QString kDataFolder = QStringLiteral("d:\\data");
inline const QString kDataFile = QStringLiteral("d:\\data\\Orsel_Person.MDF");
inline const QString kLogFile = QStringLiteral("d:\\data\\Orsel_Person_Log.LDF");

} // namespace dbadmin::setup
