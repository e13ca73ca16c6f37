// The initialisation of Orsel_Person: the checks that come before it, and the database created and
// filled from the seed backup beside the executable. GUI thread (the initialisation lets the
// main loop run between its steps).
#pragma once

#include "state/config.h"

#include <QString>

namespace dbadmin {

enum class InitialisationCheck {
    Ready,
    SeedMissing,  // the seed backup does not ship beside the executable
    OldDataFiles, // d:\data holds the files of an older database
};

// The checks before the initialisation: the seed backup beside the executable, then the engine
// started (its start commands handed over), then no old data files; once they pass, the data
// folder is made for the server's user alone.
InitialisationCheck prepareInitialisation(const Config& config, const QString& programFolder);
// What the console says of a check that failed; webBase is the vendor's address.
QString initialisationCheckText(InitialisationCheck check, const QString& webBase);

enum class Initialisation {
    Created, // made and filled from the seed backup
    Joined,  // another application server's setup had made it: joined as it is
};

// Creates Orsel_Person and restores the seed backup into it; then initstat and ConnStr are
// written. An Orsel_Person that the database server holds already (another application server's
// setup made it) is joined as it is when it holds the seed's tables; otherwise its creation
// fails. InstallLog keeps the last step reached. Throws os::Error with the engine's reason.
Initialisation initialiseDatabase(const Config& config, const QString& programFolder);

} // namespace dbadmin
