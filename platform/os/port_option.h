// A TCP port named on a program's command line (--port). Any thread.
#pragma once

#include <QString>

namespace os {

// The port that a command-line option names: a whole number from lowest (1; 0 where any free
// port will do) to 65535. Throws os::CommandLineError otherwise.
quint16 portOption(const QString& option, const QString& text, quint16 lowest);

} // namespace os
