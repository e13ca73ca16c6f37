// The file layer under which the engine opens its databases, so that a database is exactly its two
// named files. Any thread.
//
// SQLite keeps the write-ahead log of a database in "<data file>-wal"; this layer keeps it in the
// database's log file instead. When SQLite would delete the log (the last connection closes, every
// change is in the data file), the layer empties the log file and keeps it. SQLite's wal-index
// ("<data file>-shm") exists only while the database is open and is removed with its last
// connection. Paths are used as given, so that every connection names one file the same way.
#pragma once

#include <QString>

namespace engine::sqlite {

// The name of the layer, registered on first use.
const char* logVfsName();

// Records that the database with that data file keeps its log in logFile (both local paths).
void registerLogFile(const QString& dataFile, const QString& logFile);

} // namespace engine::sqlite
