// The first-time setup with nobody at the console, as an explicit sequence of steps: the engine
// installed from what ships beside the executable (when it is not installed yet), the engine
// started, the initialisation's checks, then the database initialised. Each step ends with its
// outcome; the first that fails ends the setup with its reason. GUI thread (the setup programs
// run without holding up the main loop).
#pragma once

#include "state/config.h"

#include <QList>
#include <QObject>
#include <QString>

namespace dbadmin {

enum class SetupStep {
    PrepareProgramFolder,  // the caller's: the program folder made ready for the setup
    CopyInstallationFiles, // what ships beside the executable, copied to C:
    ExtractEngine,         // the archiver extracts the engine archive
    RunEngineSetup,        // the engine's setup program, quietly
    StartEngine,           // the engine's start commands
    CheckInitialisation,   // the seed backup there, no old data files
    InitialiseDatabase,    // Orsel_Person created and filled
};

// How a step ended: done, or failed with the reason.
struct SetupOutcome {
    SetupStep step = SetupStep::PrepareProgramFolder;
    QString reason; // empty when the step succeeded
    bool succeeded() const { return reason.isEmpty(); }
};

class UnattendedSetup : public QObject {
    Q_OBJECT
public:
    // The setup of the program folder's database; withEngine installs the engine first. webBase
    // is the vendor's address, which the reasons name.
    UnattendedSetup(const Config& config, const QString& programFolder, const QString& webBase,
                    bool withEngine, QObject* parent = nullptr);

    // Runs the steps from the first; finished() tells the end.
    void start();

signals:
    void stepStarted(dbadmin::SetupStep step);
    void stepEnded(const dbadmin::SetupOutcome& outcome);
    // The last step's outcome: the setup succeeded when it did.
    void finished(const dbadmin::SetupOutcome& outcome);

private:
    void runNext();
    void run(SetupStep step);
    void succeed();
    void fail(const QString& reason);
    // Runs a setup program; its outcome ends the step.
    void runProgram(const QString& program, const QStringList& arguments, const QString& what);
    void initialise();

    const Config config_;
    const QString programFolder_;
    const QString webBase_;
    QList<SetupStep> steps_;
    qsizetype next_ = 0;
};

} // namespace dbadmin
