// TfrmMain, the console window: its controls, the shared console state, the one-second tick, the
// tray icon with its menu, and the handlers of its commands. GUI thread only; other threads reach
// the console through state().
#pragma once

#include "console/config.h"
#include "console/console_state.h"
#include "os/program_info.h"

#include <QWidget>

class LinkEdit;
class LinkLabel;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // Creates the window for the program in programFolder (its quillan.ini) and runs FormCreate.
    explicit TfrmMain(const QString& programFolder = os::programFolder(),
                      QWidget* parent = nullptr);

    ConsoleState& state() { return state_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createLogArea();
    void createBackupOptions();
    void createCommandButtons();
    void createInfoArea();
    void createStatusBar();
    void createSetupPanel();
    void createTimers();
    void createTray();
    void connectConsoleState();
    QTimer* createTimer(const QString& name, int interval, bool enabled);

    // The startup sequence: the window's creation handler, and its steps.
    void FormCreate();
    // Fills the console from the installation and quillan.ini; returns the value of initstat.
    QString prepareConsole();
    void showSetupPanel();
    void startNormally(const QString& serviceState);
    void handOverToRegularServer();
    void cleanUpAfterUpdate(const QString& name);
    void probeDatabase();
    void FormClose(QCloseEvent* event);
    void backupTimerTimer();
    void C1Click();
    void P1Click();
    void N2Click();
    void TrayNotifyIcon1DblClick();
    void Label8Click();
    void Label4Click();
    void Button1Click();
    void Button2Click();

    const QString programFolder_;
    const Config config_;
    ConsoleState state_;

    QPlainTextEdit* Memo1;
    QCheckBox* CheckBox1;
    LinkLabel* Label8;
    QWidget* BackSetPanel;
    LinkLabel* Label9;
    LinkLabel* Label12;
    QLabel* Label10;
    QLineEdit* dxMaskEdit1;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button1;
    QPushButton* Button2;
    LinkLabel* Label4;
    LinkEdit* Scurver;
    QLabel* Label5;
    LinkEdit* Cnewver;
    QLabel* Label13;
    QFrame* Shape1;
    QLabel* Label2;
    QLabel* webnews;
    QLabel* Label7;
    LinkEdit* wwwlink;
    QStatusBar* StatusBar1;
    QLabel* statusPanel;
    QLabel* connectionsPanel;
    QWidget* Panel1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

    QTimer* backupTimer;
    QTimer* Timer1;
    QTimer* installtime;
    QTimer* InstallMsde;

    QSystemTrayIcon* TrayNotifyIcon1;
    QMenu* PopupMenu1;
    QAction* C1;
    QAction* N1;
    QAction* P1;
    QAction* N2;
};
