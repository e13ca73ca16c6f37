// The message (and the SQL Server error number) of the exception being handled, whatever its
// type. Any thread.
#pragma once

#include <QString>

namespace remote {

// Call inside a catch block: os::Error's message, std::exception's what(), or a fixed text.
QString currentExceptionMessage();
// Call inside a catch block: os::Error's SQL Server error number, else 0.
int currentExceptionSqlNumber();

} // namespace remote
