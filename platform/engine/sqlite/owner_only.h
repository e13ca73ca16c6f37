// The files of an instance kept to the user that runs the engine: the catalog holds the logins'
// hashes and the databases hold a company's data. Any thread.
#pragma once

#include "engine/sqlite/catalog.h"

namespace engine::sqlite {

// Takes the group's and others' permission bits from everything in the instance's folder and from
// its databases' files, once per run of its service in this process: an installation made before
// these files were created owner-only is narrowed after the service's next start. What cannot be
// narrowed (another user's file) is left as it is.
void keepInstanceToOwner(const InstanceLayout& layout, const Catalog& catalog,
                         quint64 serviceGeneration);

} // namespace engine::sqlite
