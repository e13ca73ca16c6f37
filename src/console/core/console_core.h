// ConsoleCore, the console without its window: the shared console state, quillan.ini, the timers
// and the console's routines (the startup sequence, the one-second tick, the command runner),
// driven through a view: the console window or the headless front end. Every log line and every
// message shown also goes to standard error. Lives in the GUI thread; other threads reach the
// console only through state().
#pragma once

#include "console/core/config.h"
#include "console/core/console_state.h"
#include "console/core/console_view.h"
#include "console/core/console_web_link.h"
#include "os/program_info.h"
#include "remote/socket_settings.h"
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

    // The front end, once, before FormCreate; it outlives the core's use of it. Starts the
    // timers that run from the window's creation on.
    void attach(console::ConsoleView& view);

    ConsoleState& state() { return state_; }
    const Config& config() const { return config_; }
    const QString& programFolder() const { return programFolder_; }

    // The startup sequence: the window's creation handler, run once before it is first shown.
    void FormCreate();
    // The one-second tick of backupTimer: the status bar, the client version and the daily
    // backup at the backup time.
    void backupTimerTimer();

    // One backup of Orsel_Person into today's file in the backups' folder (BackupFolder, default
    // backdata); older backups beyond BackupKeep then go. Raises nothing and shows
    // nothing; a failure leaves its reason in the log.
    void BackupDatabase();
    // The same backup for a caller that waits for its outcome: the file written, or os::Error
    // with the engine's reason, which the log also keeps ("备份失败：…").
    QString backUpNow();
    // "马上备份".
    void Label9Click();
    // Leaving the backup-time field stores its time.
    void dxMaskEdit1Exit();
    // "恢复备份": restores Orsel_Person from a chosen backup file and restarts the program.
    void Button4Click();
    // The same restore asked for from outside the window, with nobody to confirm: refused with
    // os::Error, nothing changed, when the file does not exist. Otherwise restores and logs the
    // outcome; true when the restore succeeded. The caller then restarts the program, whatever
    // the outcome, as the window's restore does.
    bool restoreFromFile(const QString& file);
    // Ends this program and starts its executable again.
    void restartProgram();

    // One web refresh: the vendor's news, link and versions, then the downloads. Failed requests
    // are handled inside; a downloaded file that cannot be written throws os::Error. False when
    // the vendor's documents did not arrive (webRefresh().lastFailure() tells why).
    bool RefreshWebInfo();
    // Timer1's tick: its log line ending in "↑", the leftovers of a server update removed, a web
    // refresh.
    void Timer1Timer();
    // "刷": the log cleared, a web refresh, and the socket server started unless it runs.
    void Button3Click();
    // The web refresh and its own state (LatestServerVersion).
    const webservice::WebRefresh& webRefresh() const { return *webRefresh_; }

    // Setup step 1 ("第一步  注册服务器"): the engine installed from the archive beside the
    // executable; InstallMsde then launches the engine's setup program.
    void BitBtn1Click();
    void InstallMsdeTimer();
    // Setup step 2 ("第二步 注册数据库"): checks, then installtime initialises the database and
    // ends the program.
    void BitBtn2Click();
    void installtimeTimer();
    // Creates Orsel_Person and restores the seed backup into it; on success initstat and ConnStr
    // are written. An Orsel_Person that the database server holds already (another application
    // server's setup made it) is joined as it is when it holds the seed's tables; otherwise its
    // creation fails. InstallLog keeps the last step reached. Throws os::Error.
    void InitializeDatabase();
    // "修复数据库": Orsel_Person made afresh from a chosen backup file.
    void Label12Click();

    // Both setup steps with nobody at the console: the engine's setup program runs quietly, and
    // the program ends once the database is initialised or a step has failed.
    void startUnattendedSetup();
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
    // start value. Emitted early in FormCreate, before anything that can block.
    void consoleReady();

private:
    friend class ConsoleWebLink;

    QTimer* createTimer(const QString& name, int interval);
    console::ConsoleView& view();

    // Setup step 1's check of what ships beside the executable; false, with its box, when a file
    // is missing.
    bool shippedFilesPresent();
    static QStringList extractionArguments(const QString& archive, const QString& folder);
    // The unattended setup's steps: the engine installed with each program's outcome checked,
    // then the database initialised; a failure ends the setup with its reason.
    void installEngineUnattended();
    void initialiseDatabaseUnattended();
    void failUnattendedSetup(const QString& reason);
    // Runs a setup program, then next once it succeeded; its failure ends the setup.
    void runSetupProgram(const QString& program, const QStringList& arguments, const QString& what,
                         const std::function<void()>& next);

    // The steps of the startup sequence.
    QString prepareConsole();
    void enterSetupMode();
    void startNormally(const QString& serviceState);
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

    // The tick's daily backup: when the box is checked and the clock has reached the field's time
    // since the previous tick.
    void startDailyBackup();
    // The backup itself: the file written, or os::Error.
    QString writeBackup();
    // The restore statement on a master connection of its own; false when it failed.
    bool restoreDatabase(const QString& file);
    // InitializeDatabase for the repair, with its two messages.
    void repairFromSeed();
    // Writes initstat and the ConnStr of Orsel_Person made from that of the catalog.
    void joinDatabase(const QString& masterConnStr);
    // A plain box: no icon, OK, the program's title. A box that tells of a failure says so with
    // its priority on standard error.
    void inform(const QString& text, os::LogPriority priority = os::LogPriority::Info);
    // A described Windows place on this machine; nullopt when its drive is missing.
    std::optional<QString> place(const QString& windowsPath) const;
    // Makes the data folder of the database files for the server's user alone, and narrows it when
    // an older installation left it open to others. A missing drive or a folder that cannot be
    // made is no reason to stop: the database's creation reports a folder it cannot use.
    void keepDataFolderToOwner() const;

    const QString programFolder_;
    const Config config_;
    ConsoleState state_;
    console::ConsoleView* view_ = nullptr;
    // The setup runs with nobody at the console.
    bool unattended_ = false;
    bool runsAsService_ = false;
    // The settings the socket server was started with; none before its start.
    std::optional<remote::SocketSettings> socketSettings_;
    // The clock's time at the previous tick; invalid before the first.
    QDateTime previousTick_;

    QTimer* backupTimer;
    QTimer* Timer1;
    QTimer* installtime;
    QTimer* InstallMsde;

    ConsoleWebLink webLink_{*this};
    // Made once Timer1 is.
    std::optional<webservice::WebRefresh> webRefresh_;
};
