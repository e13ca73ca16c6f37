// The priority of a line of the server's log, as the journal and syslog number them. Any thread.
#pragma once

namespace os {

enum class LogPriority {
    Error = 3,   // something failed that the administrator must see to
    Warning = 4, // something failed that the server works around or tries again
    Info = 6,    // the course of events
};

} // namespace os
