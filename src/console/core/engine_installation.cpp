// Setup step 1: the engine installed from the archive that ships beside the executable.
#include "console/core/console_core.h"
#include "console/core/file_copy.h"
#include "console/core/process_utils.h"
#include "console/core/setup_files.h"
#include "dbadmin/engine_service.h"
#include "os/process_control.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

using namespace console::setup;

namespace {

constexpr unsigned long kAfterExtractionStartMs = 5000;
constexpr unsigned long kAfterSetupStartMs = 5000;

} // namespace

void ConsoleCore::BitBtn1Click() {
    runCommand([this] {
        if (QueryEngineState(config_.databaseConnStrWithoutPassword()) != u"not_service") {
            inform(QStringLiteral("本机已经注册过本系统，请先卸载本软件再安装！"),
                   os::LogPriority::Warning);
            return;
        }
        view().setBusy(true);
        if (!shippedFilesPresent())
            return;
        // Copies, extraction and the setup program's start are not checked: the timer waits for
        // the setup program to appear.
        const auto archiver = place(kArchiverOnC);
        const auto archive = place(kArchiveOnC);
        const auto folder = place(kExtractionFolder);
        if (archiver && archive && folder) {
            copyProgramOver(programFolder_ + kArchiver, *archiver);
            copyFileOver(programFolder_ + kEngineArchive, *archive, 0600);
            os::startDetached(*archiver, extractionArguments(*archive, *folder));
        }
        QThread::msleep(kAfterExtractionStartMs);
        InstallMsde->start();
    });
}

bool ConsoleCore::shippedFilesPresent() {
    for (const QString& name : {kEngineArchive, kSeedBackup, kArchiver}) {
        if (!QFile::exists(programFolder_ + name)) {
            view().setBusy(false);
            inform(QStringLiteral("检查文件不完整，请到官网下载服务器端完整rar文件包") +
                       state_.webBase() + QStringLiteral("！"),
                   os::LogPriority::Error);
            return false;
        }
    }
    return true;
}

QStringList ConsoleCore::extractionArguments(const QString& archive, const QString& folder) {
    return {QStringLiteral("x"),
            QStringLiteral("-o+"),
            QStringLiteral("-ibck"),
            QStringLiteral("-y"),
            archive,
            QDir::cleanPath(folder) + u'/'};
}

void ConsoleCore::InstallMsdeTimer() {
    const auto setupProgram = place(kEngineSetupProgram);
    if (!setupProgram || !QFile::exists(*setupProgram) || IsProcessRunning(kEngineSetupName))
        return;
    // Unattended, the setup program asks nothing and takes the installation's sa password.
    os::startDetached(*setupProgram,
                      unattended_ ? QStringList{QStringLiteral("/quiet")} : QStringList());
    QThread::msleep(kAfterSetupStartMs);
    RunEngineStartCommands(config_.databaseConnStrWithoutPassword());
    view().setBusy(false);
    InstallMsde->stop();
}
