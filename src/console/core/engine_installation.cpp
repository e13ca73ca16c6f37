// Setup step 1 ("第一步  注册服务器"): the engine installed from the archive that ships beside
// the executable, its setup program launched once the extraction has written it.
#include "dbadmin/engine_installation.h"

#include "console/core/console_core.h"
#include "console/core/process_utils.h"
#include "dbadmin/engine_service.h"
#include "dbadmin/setup_files.h"
#include "dbadmin/setup_places.h"
#include "os/process_control.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

// Both waits block the GUI thread, so no timer ticks and no window repaints during them.
constexpr unsigned long kAfterExtractionStartMs = 5000;
constexpr unsigned long kAfterSetupStartMs = 5000;

} // namespace

void ConsoleCore::installEngine() {
    runCommand([this] {
        if (queryEngineState(config_.databaseConnStrWithoutPassword()) != EngineState::NotService) {
            inform(QStringLiteral("本机已经注册过本系统，请先卸载本软件再安装！"),
                   os::LogPriority::Warning);
            return;
        }
        view().setBusy(true);
        if (!dbadmin::shippedFilesPresent(programFolder_)) {
            view().setBusy(false);
            inform(dbadmin::shippedFilesMissingText(state_.webBase()), os::LogPriority::Error);
            return;
        }
        // Copies, extraction and the setup program's start are not checked: the timer waits for
        // the setup program to appear.
        if (const auto places = dbadmin::installationPlaces(programFolder_)) {
            dbadmin::copyInstallationFiles(programFolder_, *places);
            os::startDetached(places->archiver,
                              dbadmin::extractionArguments(places->archive, places->folder));
        }
        QThread::msleep(kAfterExtractionStartMs);
        InstallMsde->start();
    });
}

bool ConsoleCore::engineSetupRuns() const {
    const auto setupProgram = dbadmin::place(dbadmin::setup::kEngineSetupProgram, programFolder_);
    return setupProgram &&
           IsProcessRunningIn(dbadmin::setup::kEngineSetupName, QFileInfo(*setupProgram).path());
}

void ConsoleCore::launchEngineSetup() {
    const auto setupProgram = dbadmin::place(dbadmin::setup::kEngineSetupProgram, programFolder_);
    if (!setupProgram || !QFile::exists(*setupProgram) || engineSetupRuns())
        return;
    os::startDetached(*setupProgram);
    QThread::msleep(kAfterSetupStartMs);
    RunEngineStartCommands(config_.databaseConnStrWithoutPassword());
    view().setBusy(false);
    InstallMsde->stop();
}
