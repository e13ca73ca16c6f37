// The socket server's log: one line per event on standard error. Any thread.
#pragma once

#include <QString>

namespace sconn {

void logLine(const QString& text);

} // namespace sconn
