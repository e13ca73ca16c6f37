// The console's web commands: the web refresh, Timer1's tick and the refresh command "刷".
#include "console/core/console_core.h"
#include "console/core/process_utils.h"
#include "webservice/vendor_addresses.h"

#include <QFile>

bool ConsoleCore::refreshWebInfo() {
    return webRefresh_->RefreshWebInfo();
}

void ConsoleCore::refreshOnSchedule() {
    runCommand([this] {
        state_.appendLog(state_.statusText() + QStringLiteral("↑"));
        // Leftovers of a server update; one that cannot be removed stays, without a word.
        QFile::remove(programFolder_ + webservice::kServerUpdateFile);
        QFile::remove(programFolder_ + webservice::kServerUpdateOtherFile);
        refreshWebInfo();
    });
}

void ConsoleCore::refreshAndStartServing() {
    runCommand([this] {
        state_.clearLog();
        refreshWebInfo();
        StartSocketServer(programFolder_);
    });
}
