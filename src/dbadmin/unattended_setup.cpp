#include "dbadmin/unattended_setup.h"

#include "dbadmin/database_initialisation.h"
#include "dbadmin/engine_installation.h"
#include "dbadmin/engine_service.h"
#include "dbadmin/setup_program_run.h"
#include "os/error.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace dbadmin {

namespace {

// The pause between the checks, which start the engine, and the initialisation, as the console's
// step 2 waits before it initialises.
constexpr int kBeforeInitialisationMs = 5000;

} // namespace

UnattendedSetup::UnattendedSetup(const Config& config, const QString& programFolder,
                                 const QString& webBase, bool withEngine, QObject* parent)
    : QObject(parent)
    , config_(config)
    , programFolder_(programFolder)
    , webBase_(webBase) {
    if (withEngine)
        steps_ = {SetupStep::CopyInstallationFiles, SetupStep::ExtractEngine,
                  SetupStep::RunEngineSetup, SetupStep::StartEngine};
    steps_ << SetupStep::CheckInitialisation << SetupStep::InitialiseDatabase;
}

void UnattendedSetup::start() {
    next_ = 0;
    runNext();
}

void UnattendedSetup::runNext() {
    const SetupStep step = steps_[next_];
    emit stepStarted(step);
    run(step);
}

void UnattendedSetup::run(SetupStep step) {
    const auto places = installationPlaces(programFolder_);
    switch (step) {
    case SetupStep::PrepareProgramFolder:
        return succeed();
    case SetupStep::CopyInstallationFiles:
        if (!shippedFilesPresent(programFolder_))
            return fail(shippedFilesMissingText(webBase_));
        if (!places)
            return fail(QStringLiteral("找不到 C: 盘的目录：请检查安装设置 DriveC"));
        if (!copyInstallationFiles(programFolder_, *places))
            return fail(QStringLiteral("无法把安装文件复制到 ") +
                        QFileInfo(places->archive).path());
        return succeed();
    case SetupStep::ExtractEngine:
        return runProgram(places->archiver, extractionArguments(places->archive, places->folder),
                          QStringLiteral("解压数据库引擎安装包"));
    case SetupStep::RunEngineSetup:
        if (!QFile::exists(places->setupProgram))
            return fail(QStringLiteral("解压后找不到数据库引擎安装程序 ") + places->setupProgram);
        // The setup program asks nothing and takes the installation's sa password.
        return runProgram(places->setupProgram, {QStringLiteral("/quiet")},
                          QStringLiteral("数据库引擎安装程序"));
    case SetupStep::StartEngine:
        RunEngineStartCommands(config_.databaseConnStrWithoutPassword());
        return succeed();
    case SetupStep::CheckInitialisation: {
        const InitialisationCheck check = prepareInitialisation(config_, programFolder_);
        if (check != InitialisationCheck::Ready)
            return fail(initialisationCheckText(check, webBase_));
        return succeed();
    }
    case SetupStep::InitialiseDatabase:
        QTimer::singleShot(kBeforeInitialisationMs, this, &UnattendedSetup::initialise);
        return;
    }
}

void UnattendedSetup::runProgram(const QString& program, const QStringList& arguments,
                                 const QString& what) {
    auto* run = new SetupProgramRun(program, arguments, what, this);
    connect(run, &SetupProgramRun::succeeded, this, &UnattendedSetup::succeed);
    connect(run, &SetupProgramRun::failed, this, &UnattendedSetup::fail);
}

void UnattendedSetup::initialise() {
    try {
        initialiseDatabase(config_, programFolder_);
    } catch (const std::exception& error) {
        // A setup that failed halfway is begun again at the next start.
        config_.write(Config::kInitStat, QString());
        const auto* failure = dynamic_cast<const os::Error*>(&error);
        return fail(failure ? failure->message() : QString::fromLocal8Bit(error.what()));
    }
    succeed();
}

void UnattendedSetup::succeed() {
    const SetupOutcome outcome{steps_[next_], {}};
    emit stepEnded(outcome);
    if (++next_ < steps_.size())
        return runNext();
    emit finished(outcome);
}

void UnattendedSetup::fail(const QString& reason) {
    const SetupOutcome outcome{steps_[next_], reason};
    emit stepEnded(outcome);
    emit finished(outcome);
}

} // namespace dbadmin
