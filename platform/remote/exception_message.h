// The message of the exception being handled, whatever its type. Any thread.
#pragma once

#include <QString>

namespace remote {

// Call inside a catch block: os::Error's message, std::exception's what(), or a fixed text.
QString currentExceptionMessage();

} // namespace remote
