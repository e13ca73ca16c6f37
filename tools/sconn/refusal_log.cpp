#include "refusal_log.h"

namespace sconn {

namespace {

constexpr int kWindowSeconds = 60;
constexpr int kLinesPerWindow = 10;

} // namespace

RefusalLog::RefusalLog(os::Clock clock)
    : clock_(std::move(clock)) {}

QString RefusalLog::lineFor(const QString& address) {
    const QDateTime now = clock_();
    if (!windowStart_.isValid() || windowStart_.secsTo(now) >= kWindowSeconds ||
        now < windowStart_) {
        windowStart_ = now;
        logged_.clear();
    }
    if (logged_.contains(address) || logged_.size() >= kLinesPerWindow) {
        ++leftOut_;
        return {};
    }
    logged_.insert(address);
    QString line = QStringLiteral("refused %1: address not admitted").arg(address);
    if (leftOut_ > 0)
        line += QStringLiteral(" (refusals left out before this line: %1)").arg(leftOut_);
    leftOut_ = 0;
    return line;
}

} // namespace sconn
