#include "engine/detail/statement_path.h"

#include "engine/engine_error.h"
#include "os/install_settings.h"
#include "os/windows_path.h"

namespace engine {

QString statementPath(const QString& fileName, const QString& baseFolder) {
    const std::optional<QString> path = os::localPath(fileName, baseFolder, os::InstallSettings());
    if (!path)
        throw EngineError(ErrorCode::FileError, u"Directory lookup for the file \""_qs + fileName +
                                                    u"\" failed: the drive does not exist."_qs);
    return *path;
}

} // namespace engine
