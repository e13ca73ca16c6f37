// The system procedures that clients call to look around the database (sp_tables, sp_columns),
// defined in the dialect over the INFORMATION_SCHEMA views, so that every engine answers them
// through its writer. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace tsql {

// The definition (CREATE PROCEDURE ...) of the system procedure of that name, whatever its case;
// none for a name that is not one.
std::optional<QString> systemProcedure(const QString& name);

} // namespace tsql
