// The repair: Orsel_Person made afresh from a chosen backup, the old data files kept as .bak
// copies, for the engine that no longer holds the database (as after a reinstallation). GUI
// thread (it initialises the database).
#pragma once

#include "state/config.h"

#include <QString>

namespace dbadmin {

enum class Repair {
    Done,
    DatabaseHeld, // the engine still holds Orsel_Person: nothing was changed
};

// Repairs Orsel_Person from file (which exists): the engine's services restarted, the old data
// files set aside, file copied over the seed backup and the database initialised from it. While
// the engine still holds the database, it refuses before it moves anything. Throws os::Error
// with the engine's reason when the initialisation fails.
Repair repairFrom(const Config& config, const QString& programFolder, const QString& file);

} // namespace dbadmin
