#include "engine/detail/idle_transaction_limit.h"

#include "os/install_settings.h"

namespace engine {

std::chrono::milliseconds idleTransactionLimit() {
    bool valid = false;
    const int seconds =
        os::InstallSettings().value(QStringLiteral("IdleTransactionTimeout")).toInt(&valid);
    return std::chrono::seconds(valid && seconds >= 0 ? seconds : 60);
}

} // namespace engine
