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
#include "webservice/web_refresh.h"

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

    // One backup of Orsel_Person into today's file in backdata. Raises nothing and shows
    // nothing; a failure leaves its reason in the log.
    void BackupDatabase();
    // "马上备份".
    void Label9Click();
    // Leaving the backup-time field stores its time.
    void dxMaskEdit1Exit();
    // "恢复备份": restores Orsel_Person from a chosen backup file and restarts the program.
    void Button4Click();

    // One web refresh: the vendor's news, link and versions, then the downloads. Failed requests
    // are handled inside; a downloaded file that cannot be written throws os::Error.
    void RefreshWebInfo();
    // Timer1's tick: its log line ending in "↑", the leftovers of a server update removed, a web
    // refresh.
    void Timer1Timer();
    // "刷": the log cleared, a web refresh, and the socket server started unless it runs.
    void Button3Click();
    // The web refresh and its own state (LatestServerVersion).
    const webservice::WebRefresh& webRefresh() const { return *webRefresh_; }

    // Runs a console command; a failure that escapes it ends the command, and its text is shown
    // in the standard error box.
    void runCommand(const std::function<void()>& command);
    console::MessageButton showMessage(const console::Message& message);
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
    // A line on standard error only, stamped like a log line.
    void writeToStandardError(const QString& text) const;

    // The steps of the startup sequence.
    QString prepareConsole();
    void enterSetupMode();
    void startNormally(const QString& serviceState);
    void handOverToRegularServer();
    void cleanUpAfterUpdate(const QString& name);
    void probeDatabase();
    void startSocketServer();
    // Says on standard error once the socket server listens, so that a journal tells when clients
    // can connect, or that it does not listen within its start time.
    void announceWhenServing();

    // The tick's daily backup: when the box is checked and the clock shows the field's time.
    void startDailyBackup();
    // The restore statement on a master connection of its own; false when it failed.
    bool restoreDatabase(const QString& file);
    // Ends this program and starts its executable again.
    void restartProgram();

    const QString programFolder_;
    const Config config_;
    ConsoleState state_;
    console::ConsoleView* view_ = nullptr;

    QTimer* backupTimer;
    QTimer* Timer1;
    QTimer* installtime;
    QTimer* InstallMsde;

    ConsoleWebLink webLink_{*this};
    // Made once Timer1 is.
    std::optional<webservice::WebRefresh> webRefresh_;
};
