// The control socket's protocol, shared by the server and vevuvevodctl. The client writes one
// request line in UTF-8: the subcommand and, for restore, a blank and the absolute file. The
// server answers with any number of lines, then one last line: kDone, or kFailed, a blank and
// the reason. "log --follow" never ends its answer; the client closes the connection.
#pragma once

#include <QString>

namespace control {

inline const QString kDone = QStringLiteral("done");
inline const QString kFailed = QStringLiteral("failed");

} // namespace control
