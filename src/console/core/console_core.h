// ConsoleCore, the console without its window: the shared console state, quillan.ini, the timers
// and the console's routines (the startup sequence, the one-second tick, the command runner),
// driven through a view: the console window or the headless front end. The administration
// (src/dbadmin) does the backups, the restore, the repair and the setup; the core's handlers ask
// the view what the user chose, call it and show its outcome. Every log line and every
// message shown also goes to standard error. Lives in the GUI thread; other threads reach the
// console only through state().
#pragma once

#include "console/core/console_view.h"
#include "console/core/console_web_link.h"
#include "dbadmin/engine_service.h"
#include "dbadmin/unattended_setup.h"
#include "os/program_info.h"
#include "remote/socket_settings.h"
#include "state/config.h"
#include "state/console_state.h"
#include "webservice/web_refresh.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class QTimer;

class ConsoleCore : public QObject {
    Q_OBJECT
public:
    // The console of the program in programFolder (its quillan.ini).
    explicit ConsoleCore(const QString& programFolder = os::programFolder(),
                         QObject* parent = nullptr);

    // The front end, once, before start(); it outlives the core's use of it. Starts the
    // timers that run from the window's creation on.
    void attach(console::ConsoleView& view);

    ConsoleState& state() { return state_; }
    const Config& config() const { return config_; }
    const QString& programFolder() const { return programFolder_; }

    // The startup sequence: the window's creation handler, run once before it is first shown.
    void start();
    // The one-second tick of backupTimer: the status bar, the client version and the daily
    // backup at the backup time.
    void tick();

    // One backup of Orsel_Person (dbadmin::backUpNow) into today's file. Raises nothing and
    // shows nothing; a failure leaves its reason in the log.
    void backUpQuietly();
    // The same backup for a caller that waits for its outcome: the file written, or os::Error
    // with the engine's reason, which the log also keeps ("备份失败：…").
    QString backUpNow();
    // The daily backup's time as the field dxMaskEdit1 shows it, with its mask's blanks
    // ("  :  :  " when empty), and its switch (CheckBox1, on at every start).
    const QString& backupTimeText() const { return backupTimeText_; }
    bool dailyBackup() const { return dailyBackup_; }
    // The user changed the field or the box: the tick goes by what they show.
    void editBackupTime(const QString& fieldText) { backupTimeText_ = fieldText; }
    void setDailyBackup(bool on) { dailyBackup_ = on; }
    // Stores the backup time (leaving the field); an empty field stores the default time.
    void storeBackupTime();
    // "恢复备份": asks, restores Orsel_Person from a chosen backup file, tells the outcome and
    // restarts the program.
    void restoreBackup();
    // The same restore asked for from outside the window, with nobody to confirm: refused with
    // dbadmin::MissingBackupFile, nothing changed, when the file does not exist. Otherwise
    // restores and logs the outcome: the text that tells of the success, or os::Error with the
    // engine's reason. The caller then restarts the program, whatever the outcome, as the
    // window's restore does.
    QString restoreFrom(const QString& file);
    // Ends this program and starts its executable again.
    void restartProgram();

    // One web refresh: the vendor's news, link and versions, then the downloads. Failed requests
    // are handled inside; a downloaded file that cannot be written throws os::Error. False when
    // the vendor's documents did not arrive (webRefresh().lastFailure() tells why).
    bool refreshWebInfo();
    // Timer1's tick: its log line ending in "↑", the leftovers of a server update removed, a web
    // refresh.
    void refreshOnSchedule();
    // "刷": the log cleared, a web refresh, and the socket server started unless it runs.
    void refreshAndStartServing();
    // The web refresh and its own state (LatestServerVersion).
    const webservice::WebRefresh& webRefresh() const { return *webRefresh_; }

    // Setup step 1 ("第一步  注册服务器"): the engine installed from the archive beside the
    // executable; InstallMsde then launches the engine's setup program (launchEngineSetup).
    void installEngine();
    void launchEngineSetup();
    // Setup step 2 ("第二步 注册数据库"): checks, then installtime initialises the database
    // (finishInitialisation), tells the outcome and ends the program.
    void initialiseDatabase();
    void finishInitialisation();
    // "修复数据库": Orsel_Person made afresh from a chosen backup file (dbadmin::repairFrom).
    void repairDatabase();

    // Both setup steps with nobody at the console (dbadmin::UnattendedSetup): the program ends
    // once the database is initialised or a step has failed, and unattendedOutcome() tells which.
    void startUnattendedSetup();
    const std::optional<dbadmin::SetupOutcome>& unattendedOutcome() const {
        return unattendedOutcome_;
    }
    // Whether initstat is set and the database accepts a connection.
    bool databaseServes() const;
    // Whether the program folder was never set up (initstat is empty): the start goes to setup.
    bool needsSetup() const;
    // As the machine's service the program never registers itself to start at a desktop logon:
    // the service manager starts it.
    void setRunsAsService(bool service) { runsAsService_ = service; }
    // SIGHUP, "systemctl reload": install.ini and quillan.ini read again, and what can change
    // without a restart applied: the vendor's address, the backup time, and the socket server's
    // settings, which restart the socket server alone when they changed. Logged.
    void reloadSettings();
    // SIGTERM or SIGINT: the program ends through its main loop; with endSocketServer the socket
    // server of the program folder is asked to end as well (not for a server that the socket
    // server started for a client, which ends alone).
    void endOnSignal(bool endSocketServer);
    // A line on standard error only, stamped like a log line.
    void writeToStandardError(const QString& text,
                              os::LogPriority priority = os::LogPriority::Info) const;

    // Runs a console command; a failure that escapes it ends the command, and its text is shown
    // in the standard error box.
    void runCommand(const std::function<void()>& command);
    // Shows the box; its text goes to standard error at the priority of its icon (a critical box
    // an error, a warning box a warning), or at the priority given.
    console::MessageButton showMessage(const console::Message& message);
    console::MessageButton showMessage(const console::Message& message, os::LogPriority priority);
    // The standard error box: error icon, one OK button, the program's title as caption.
    void showStandardError(const QString& text);
    // An instance's creation failed; the instance still serves its client, so the box blocks no
    // one.
    void reportCreationFailure(const QString& message);

signals:
    // Data-module instances may report to the console from now on: the connection count has its
    // start value. Emitted early in start(), before anything that can block.
    void consoleReady();
    // The program is about to start its replacement, which offers the class to clients at once:
    // this process stops taking them now.
    void replacementStarting();

private:
    friend class ConsoleWebLink;

    QTimer* createTimer(const QString& name, int interval);
    console::ConsoleView& view();

    // The restore's and the repair's first steps: question asked, and on Yes the file dialog
    // with dialogTitle; a chosen file that does not exist gets its box. The chosen file, or
    // nullopt when there is nothing to do.
    std::optional<QString> chooseBackupFile(const console::Message& question,
                                            const QString& dialogTitle);
    void endUnattendedSetup(const dbadmin::SetupOutcome& outcome);
    // Whether the engine's setup program that step 1 launches runs: a program named setup from
    // the folder the engine archive is extracted into. A program of that name elsewhere on the
    // machine (another installation's, anyone's) does not count.
    bool engineSetupRuns() const;
    // The initialisation failed: the reason on standard error, then the box that names none.
    void tellInitialisationFailed(const QString& reason);

    // The steps of the startup sequence.
    QString prepareConsole();
    void enterSetupMode();
    void startNormally(EngineState engineState);
    void handOverToRegularServer(const QString& runningName);
    void cleanUpAfterUpdate(const QString& name);
    void probeDatabase();
    void startSocketServer();
    // Says on standard error once the socket server listens, so that a journal tells when clients
    // can connect, or that it does not listen within its start time.
    void announceWhenServing();
    // The reload's restart of the socket server: once the old one has ended, the new one starts.
    void restartSocketServer();
    // As the service: a step of the start for "systemctl status".
    void tellServiceManager(const QString& status) const;

    // The tick's daily backup: when it is on and the clock has reached the backup time since the
    // previous tick.
    void startDailyBackup();
    // The backup time put into the field, through its mask, and shown.
    void showBackupTime(const QString& text);
    // A plain box: no icon, OK, the program's title. A box that tells of a failure says so with
    // its priority on standard error.
    void inform(const QString& text, os::LogPriority priority = os::LogPriority::Info);

    const QString programFolder_;
    const Config config_;
    ConsoleState state_;
    console::ConsoleView* view_ = nullptr;
    // How the unattended setup ended; none before its end.
    std::optional<dbadmin::SetupOutcome> unattendedOutcome_;
    bool runsAsService_ = false;
    // The settings the socket server was started with; none before its start.
    std::optional<remote::SocketSettings> socketSettings_;
    // The clock's time at the previous tick; invalid before the first.
    QDateTime previousTick_;
    // The field's start value until the start shows the stored time.
    QString backupTimeText_ = QStringLiteral("00:00:00");
    bool dailyBackup_ = true;

    QTimer* backupTimer;
    QTimer* Timer1;
    QTimer* installtime;
    QTimer* InstallMsde;

    ConsoleWebLink webLink_{*this};
    // Made once Timer1 is.
    std::optional<webservice::WebRefresh> webRefresh_;
};
