// The service manager's requests: a reload of the settings and the end of the program, and what
// the service manager is told of the start.
#include "console/core/backup_time.h"
#include "console/core/console_core.h"
#include "console/core/process_utils.h"
#include "os/install_settings.h"
#include "os/program_end.h"
#include "os/service_notify.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace {

// How long the old socket server may take to end before it is killed, and how often that is
// looked at.
constexpr int kSocketServerEndMs = 10000;
constexpr int kSocketServerWatchMs = 100;

} // namespace

void ConsoleCore::tellServiceManager(const QString& status) const {
    if (runsAsService_)
        os::notifyStatus(status);
}

void ConsoleCore::reloadSettings() {
    // Before the socket server's start (a first-time setup runs) the service is not ready yet,
    // and a reload must not say it is.
    const bool ready = runsAsService_ && socketSettings_;
    if (ready)
        os::notifyReloading();
    bool restarting = false;
    runCommand([this, &restarting] {
        state_.setWebBase(os::InstallSettings().vendorBaseUrl());
        const QString backupTime = console::maskedBackupTime(config_.read(Config::kBackupTime));
        if (!console::holdsNoTime(backupTime))
            showBackupTime(backupTime);
        const remote::SocketSettings socket = remote::SocketSettings::fromInstallSettings();
        const bool socketChanged = socketSettings_ && *socketSettings_ != socket;
        state_.appendLog(socketChanged ? QStringLiteral("已重新读取设置，sconn 以新设置重启")
                                       : QStringLiteral("已重新读取设置"));
        if (socketChanged) {
            restarting = true;
            restartSocketServer();
        }
    });
    // The restarted socket server's announcement says ready again.
    if (ready && !restarting)
        os::notifyReady(QStringLiteral("已重新读取设置"));
}

void ConsoleCore::restartSocketServer() {
    EndSocketServer(programFolder_);
    const QDeadlineTimer deadline(kSocketServerEndMs);
    auto* watch = new QTimer(this);
    watch->setInterval(kSocketServerWatchMs);
    connect(watch, &QTimer::timeout, this, [this, deadline, watch] {
        if (SocketServerRuns(programFolder_)) {
            if (!deadline.hasExpired())
                return;
            KillProcessByName(kSocketServerName, programFolder_);
        }
        watch->deleteLater();
        startSocketServer();
    });
    watch->start();
}

void ConsoleCore::endOnSignal(bool endSocketServer) {
    if (runsAsService_)
        os::notifyStopping();
    writeToStandardError(QStringLiteral("收到结束请求，服务器退出"));
    if (endSocketServer)
        EndSocketServer(programFolder_);
    if (view_)
        view_->endProgram();
    else
        os::requestProgramEnd();
}
