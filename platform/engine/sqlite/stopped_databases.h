// The databases of an instance whose service has stopped: every committed change goes into the
// data file and the log file is emptied, as a stopped engine promises (docs/engine.md). Any
// thread.
#pragma once

#include <QString>

namespace engine::sqlite {

// Checkpoints every database of the instance and truncates its log, waiting up to waitMs in all
// for the sessions of other processes to let go of them. A database whose files cannot be opened
// has nothing to complete. Never throws.
void completeStoppedDatabases(const QString& instance, int waitMs);

} // namespace engine::sqlite
