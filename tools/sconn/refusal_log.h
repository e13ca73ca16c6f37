// The log lines of clients refused for their address, so few that a scan of the port does not
// flood the log: each address at most once a minute, and at most 10 lines a minute in all; the
// next line that is written tells how many were left out. Main thread.
#pragma once

#include "os/clock.h"

#include <QSet>
#include <QString>

namespace sconn {

class RefusalLog {
public:
    explicit RefusalLog(os::Clock clock = os::systemClock());

    // The line to log for refusing a client from address, or an empty text when it is left out.
    QString lineFor(const QString& address);

private:
    os::Clock clock_;
    QDateTime windowStart_;
    QSet<QString> logged_; // the addresses logged in the current window
    int leftOut_ = 0;      // refusals not logged since the last line
};

} // namespace sconn
