// The current local time as a replaceable function, so that time-driven code can be tested.
#pragma once

#include <QDateTime>
#include <functional>

namespace os {

using Clock = std::function<QDateTime()>;

inline Clock systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

} // namespace os
