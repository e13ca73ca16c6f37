// The system tables and views of SQL Server that clients read to learn the database's objects:
// sysobjects, syscolumns, INFORMATION_SCHEMA.TABLES and INFORMATION_SCHEMA.COLUMNS, with their
// columns and types. Each writer says how its engine answers them. Any thread.
#pragma once

#include "engine/tsql/schema.h"

#include <QStringList>

namespace tsql {

// The system view that [database.][owner.]name names (INFORMATION_SCHEMA.TABLES takes its
// schema), whatever its case; null when it names none.
const TableInfo* systemView(const QStringList& names);

} // namespace tsql
