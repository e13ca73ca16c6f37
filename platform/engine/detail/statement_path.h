// The local path of a file name written in an administration statement. Any thread.
#pragma once

#include <QString>

namespace engine {

// The local path of a file name of a statement (Windows paths as the system writes them;
// relative names inside baseFolder). Throws EngineError (FileError) for a missing drive.
QString statementPath(const QString& fileName, const QString& baseFolder);

} // namespace engine
