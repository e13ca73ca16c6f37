// The socket server's log: one line per event on standard error, whatever the text holds (a
// client's class name, say). Any thread.
#pragma once

#include <QString>

namespace sconn {

void logLine(const QString& text);

} // namespace sconn
