// The startup sequence: TfrmMain's creation handler, run once before the window is first shown.
#include "console/dialogs.h"
#include "console/process_utils.h"
#include "console/program_copy.h"
#include "console/untMain.h"
#include "dbadmin/engine_service.h"
#include "engine/connection.h"
#include "os/install_settings.h"
#include "os/process_control.h"
#include "os/windows_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {

// The regular server's names and the names an update copy comes under. Linux file names are
// case-sensitive, and so are these tests: "Server" is neither.
const QString kRegularName = QStringLiteral("vevuvevod");
const QString kRegularAlternativeName = QStringLiteral("Halvex_server");
const QString kUpdateCopyName = QStringLiteral("vevuvevod1");
const QString kUpdateDownloadName = QStringLiteral("server");

const QString kServiceListError =
    QStringLiteral("本机服务列表错误，无法使用本系统，帮助请联系澄屿软件开发商！");

// The fixed pauses that stand in for waiting on the processes of the hand-over.
constexpr unsigned long kAfterKillMs = 2000;
constexpr unsigned long kAfterCopyMs = 9000;
constexpr unsigned long kAfterStartMs = 5000;

// The connection probe's limits, in seconds.
constexpr int kProbeConnectionTimeout = 5;
constexpr int kProbeCommandTimeout = 5;

// The backup-time field holds no time when nothing but its separators and blanks is left.
bool holdsNoTime(const QLineEdit* field) {
    QString digits = field->displayText();
    digits.remove(u':').remove(u' ');
    return digits.isEmpty();
}

// Posts the end request again and again until the program's main loop has taken it; later loops
// (after the main loop) are left alone.
void postEndRequest(const std::shared_ptr<bool>& mainLoopEnded) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [mainLoopEnded] {
            if (*mainLoopEnded)
                return;
            QCoreApplication::exit(0);
            postEndRequest(mainLoopEnded);
        },
        Qt::QueuedConnection);
}

// Asks the program to end, as the platform's end request does: whichever event loop takes the
// request ends, and the request stays posted until the program's main loop has taken it too. A
// request made during the window's creation therefore ends the program right after the window
// has been shown, also when a message box of the creation took it first.
void requestProgramEnd() {
    auto mainLoopEnded = std::make_shared<bool>(false);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [mainLoopEnded] { *mainLoopEnded = true; });
    postEndRequest(mainLoopEnded);
}

} // namespace

void TfrmMain::FormCreate() {
    dialogs::runCommand(this, [this] {
        const QString initstat = prepareConsole();
        ExtractEmbeddedTools(programFolder_);
        const QString serviceState = QueryServiceState(kEngineServiceName);
        if (serviceState == u"error") {
            dialogs::showMessage(this, {QMessageBox::NoIcon, QMessageBox::Ok, os::programTitle(),
                                        kServiceListError});
            return;
        }
        if (initstat.isEmpty()) {
            showSetupPanel();
            return;
        }
        startNormally(serviceState);
    });
}

QString TfrmMain::prepareConsole() {
    const os::InstallSettings install;
    // The data folder of the database files; a missing drive or a failed creation is no reason
    // to stop the start.
    if (const auto dataFolder = os::localPath(QStringLiteral("d:\\data"), programFolder_, install))
        QDir().mkpath(*dataFolder);

    state_.setWebBase(install.vendorBaseUrl());
    state_.resetConnectionCount();
    TrayNotifyIcon1->show();
    Label7->setText(os::programFileName());

    const QString initstat = config_.read(Config::kInitStat);
    dxMaskEdit1->setText(config_.read(Config::kBackupTime));
    if (holdsNoTime(dxMaskEdit1))
        dxMaskEdit1->setText(QStringLiteral("12:30:00"));
    return initstat;
}

void TfrmMain::showSetupPanel() {
    // Fills the client area above the status bar; the setup buttons take over from here.
    Panel1->setGeometry(0, 0, width(), StatusBar1->y());
    Panel1->raise();
    Panel1->show();
}

void TfrmMain::startNormally(const QString& serviceState) {
    if (serviceState != u"starting" && serviceState != u"running")
        RunEngineStartCommands();
    const QString name = os::programFileName();
    if (name == kUpdateCopyName || name == kUpdateDownloadName)
        handOverToRegularServer();
    if (name == kRegularName || name == kRegularAlternativeName)
        cleanUpAfterUpdate(name);
    probeDatabase();
    StartSocketServer(programFolder_);
}

void TfrmMain::handOverToRegularServer() {
    Timer1->stop();
    backupTimer->stop();
    KillProcessByName(kRegularName);
    QThread::msleep(kAfterKillMs);
    const QString updateCopy = programFolder_ + kUpdateCopyName;
    const QString source =
        QFile::exists(updateCopy) ? updateCopy : programFolder_ + kUpdateDownloadName;
    // A failed copy is not reported: the old regular server is started again instead.
    copyProgramOver(source, programFolder_ + kRegularName);
    QThread::msleep(kAfterCopyMs);
    TrayNotifyIcon1->hide();
    os::startDetached(programFolder_ + kRegularName);
    QThread::msleep(kAfterStartMs);
    // The start goes on to the probe and the socket server; the program ends once its window
    // has been shown.
    requestProgramEnd();
}

void TfrmMain::cleanUpAfterUpdate(const QString& name) {
    KillProcessByName(kUpdateCopyName);
    KillProcessByName(kUpdateDownloadName);
    QFile::remove(programFolder_ + kUpdateCopyName);
    QFile::remove(programFolder_ + kUpdateDownloadName);
    if (name == kRegularName)
        RegisterAutoRun();
    // The first web refresh, RefreshWebInfo, belongs here: after the auto-run entry and only
    // under a regular name.
}

void TfrmMain::probeDatabase() {
    QString connStr = config_.read(Config::kConnStr);
    if (connStr.isEmpty())
        connStr = config_.defaultDatabaseConnStr();
    // The probe's own connection; the data modules open theirs.
    engine::Connection conn(connStr);
    conn.setConnectionTimeout(kProbeConnectionTimeout);
    conn.setCommandTimeout(kProbeCommandTimeout);
    state_.setDatabaseLabel(QStringLiteral("数据库：连接失败！"));
    conn.open();
    if (conn.isOpen()) {
        state_.setDatabaseLabel(QStringLiteral("数据库：已连接！"));
        conn.close();
    }
}
