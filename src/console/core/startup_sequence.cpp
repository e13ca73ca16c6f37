// The startup sequence: the console window's creation handler, run once before the window is
// first shown.
#include "console/core/backup_time.h"
#include "console/core/console_core.h"
#include "console/core/process_utils.h"
#include "dbadmin/engine_service.h"
#include "dbadmin/file_copy.h"
#include "dbadmin/setup_files.h"
#include "dbadmin/setup_places.h"
#include "engine/connection.h"
#include "os/install_settings.h"
#include "os/posix_file.h"
#include "os/process_control.h"
#include "os/service_notify.h"
#include "os/tcp_listeners.h"
#include "os/windows_path.h"
#include "remote/socket_settings.h"
#include "webservice/vendor_addresses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace {

// The regular server's names and the names an update copy comes under. Linux file names are
// case-sensitive, and so are these tests: "Server" is neither.
const QString kRegularName = QStringLiteral("vevuvevod");
const QString kRegularAlternativeName = QStringLiteral("Halvex_server");
const QString& kUpdateCopyName = webservice::kServerUpdateFile;
const QString& kUpdateDownloadName = webservice::kServerUpdateOtherFile;

const QString kServiceListError =
    QStringLiteral("本机服务列表错误，无法使用本系统，帮助请联系澄屿软件开发商！");

// The fixed pauses that stand in for waiting on the processes of the hand-over.
constexpr unsigned long kAfterKillMs = 2000;
constexpr unsigned long kAfterCopyMs = 9000;
constexpr unsigned long kAfterStartMs = 5000;

// How long the socket server may take to listen once started, and how often that is looked at.
constexpr int kSocketServerStartMs = 10000;
constexpr int kSocketServerWatchMs = 100;

// The connection probe's limits, in seconds.
constexpr int kProbeConnectionTimeout = 5;
constexpr int kProbeCommandTimeout = 5;

} // namespace

void ConsoleCore::start() {
    runCommand([this] {
        const QString initstat = prepareConsole();
        ExtractEmbeddedTools(programFolder_);
        const EngineState engineState = queryEngineState(config_.databaseConnStrWithoutPassword());
        if (engineState == EngineState::RegistryError) {
            showMessage({console::MessageIcon::None, console::MessageButton::Ok, os::programTitle(),
                         kServiceListError});
            return;
        }
        if (initstat.isEmpty()) {
            enterSetupMode();
            return;
        }
        startNormally(engineState);
    });
}

QString ConsoleCore::prepareConsole() {
    const os::InstallSettings install;
    // The drives C: and D: are folders of the installation, which a new one lacks: the setup
    // writes the engine's installation files to C: and the database files to d:\data, which is
    // only the server's user's. A failed creation is no reason to stop the start.
    for (const QChar drive : {u'c', u'd'})
        QDir().mkpath(install.driveFolder(drive));
    dbadmin::keepDataFolderToOwner(programFolder_);
    // quillan.ini holds the connection string: an older installation may have left it open to
    // others.
    os::posix::keepToOwner(config_.filePath());

    state_.setWebBase(install.vendorBaseUrl());
    state_.resetConnectionCount();
    emit consoleReady();
    view().setTrayIconVisible(true);
    view().setProgramFileLabel(os::programFileName());

    const QString initstat = config_.read(Config::kInitStat);
    view().setDailyBackupChecked(dailyBackup_);
    showBackupTime(config_.read(Config::kBackupTime));
    if (console::holdsNoTime(backupTimeText_))
        showBackupTime(console::kDefaultBackupTime);
    return initstat;
}

void ConsoleCore::enterSetupMode() {
    // The setup buttons take over from here.
    view().showSetupPanel();
    writeToStandardError(QStringLiteral("数据库尚未初始化：请在控制台的安装面板完成两个安装步骤"));
}

void ConsoleCore::startNormally(EngineState engineState) {
    if (engineState != EngineState::Starting && engineState != EngineState::Running)
        RunEngineStartCommands(config_.databaseConnStrWithoutPassword());
    const QString name = os::programFileName();
    if (name == kUpdateCopyName || name == kUpdateDownloadName)
        handOverToRegularServer(name);
    if (name == kRegularName || name == kRegularAlternativeName)
        cleanUpAfterUpdate(name);
    tellServiceManager(QStringLiteral("正在检查数据库连接"));
    probeDatabase();
    tellServiceManager(QStringLiteral("正在启动 sconn"));
    startSocketServer();
}

void ConsoleCore::handOverToRegularServer(const QString& runningName) {
    Timer1->stop();
    backupTimer->stop();
    KillProcessByName(kRegularName, programFolder_);
    QThread::msleep(kAfterKillMs);
    // The running copy gives its own image, the bytes that were checked and started, whatever
    // its file name holds by now; only the other copy beside "vevuvevod1" hands the latter over.
    const QString updateCopy = programFolder_ + kUpdateCopyName;
    const QString source = runningName == kUpdateCopyName || !QFile::exists(updateCopy)
                               ? os::programImage()
                               : updateCopy;
    // A failed copy is not reported: the old regular server is started again instead.
    copyProgramOver(source, programFolder_ + kRegularName);
    QThread::msleep(kAfterCopyMs);
    view().setTrayIconVisible(false);
    os::startReplacement(programFolder_ + kRegularName);
    QThread::msleep(kAfterStartMs);
    // The start goes on to the probe and the socket server; the program ends once its window
    // has been shown.
    view().endProgram();
}

void ConsoleCore::cleanUpAfterUpdate(const QString& name) {
    KillProcessByName(kUpdateCopyName, programFolder_);
    KillProcessByName(kUpdateDownloadName, programFolder_);
    QFile::remove(programFolder_ + kUpdateCopyName);
    QFile::remove(programFolder_ + kUpdateDownloadName);
    if (name == kRegularName && !runsAsService_)
        RegisterAutoRun();
    refreshWebInfo();
}

void ConsoleCore::probeDatabase() {
    // The probe's own connection; the data modules open theirs.
    engine::Connection conn(config_.databaseConnStr());
    conn.setConnectionTimeout(kProbeConnectionTimeout);
    conn.setCommandTimeout(kProbeCommandTimeout);
    state_.setDatabaseLabel(DatabaseLabel::ConnectionFailed);
    conn.open();
    if (conn.isOpen()) {
        state_.setDatabaseLabel(DatabaseLabel::Connected);
        conn.close();
    }
}

void ConsoleCore::startSocketServer() {
    StartSocketServer(programFolder_);
    announceWhenServing();
}

void ConsoleCore::announceWhenServing() {
    const remote::SocketSettings socket = remote::SocketSettings::fromInstallSettings();
    socketSettings_ = socket;
    const QDeadlineTimer deadline(kSocketServerStartMs);
    auto* watch = new QTimer(this);
    watch->setInterval(kSocketServerWatchMs);
    connect(watch, &QTimer::timeout, this, [this, socket, deadline, watch] {
        const bool listening = os::isTcpPortListening(socket.port);
        if (!listening && !deadline.hasExpired())
            return;
        const QString text = (listening ? QStringLiteral("服务已就绪：客户端经 sconn 连接 %1:%2")
                                        : QStringLiteral("sconn 未在 %1:%2 上监听，客户端无法连接"))
                                 .arg(socket.bindAddress)
                                 .arg(socket.port);
        writeToStandardError(text, listening ? os::LogPriority::Info : os::LogPriority::Error);
        // The service is up either way: without sconn its console still answers, and "刷" or a
        // reload starts sconn again; the status line tells the administrator.
        if (runsAsService_)
            os::notifyReady(text);
        watch->deleteLater();
    });
    watch->start();
}
