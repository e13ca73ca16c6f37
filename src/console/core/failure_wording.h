// The console's Chinese wording of the reasons that reach its log and standard error: the engine's
// failures by their kind, and the server update's signature check by its message. Clients get the
// engine's English messages (docs/engine.md lists them); the console's own lines are Chinese
// throughout. Any thread.
#pragma once

#include "os/error.h"

#include <QString>

namespace console {

// The reason in Chinese; a reason that the table does not know keeps its own words.
QString chineseReason(const os::Error& error);

} // namespace console
