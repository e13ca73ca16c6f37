// TfrmMain, the console window: the view of the console's core, with its controls, the tray icon
// and its menu, and the handlers of its commands, which forward to the core. GUI thread only.
#pragma once

#include "console/core/console_core.h"
#include "console/core/console_view.h"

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

class TfrmMain : public QWidget, public console::ConsoleView {
    Q_OBJECT
public:
    // Creates the window as the view of console and runs its creation handler, FormCreate.
    explicit TfrmMain(ConsoleCore& console, QWidget* parent = nullptr);

    ConsoleCore& console() { return console_; }

    // The view's side, for the core.
    console::MessageButton showMessage(const console::Message& message) override;
    void showNotice(const console::Message& message) override;
    QString openFile(const QString& title, const QString& filter) override;
    void setBusy(bool busy) override;
    void endProgram() override;
    void setTrayIconVisible(bool visible) override;
    void setProgramFileLabel(const QString& fileName) override;
    void setBackupTimeText(const QString& text) override;
    void setDailyBackupChecked(bool checked) override;
    void showSetupPanel() override;
    void showStatus(const QString& statusPanel, const QString& connectionsPanel,
                    const QString& clientVersion) override;
    void showWebInfo(const QString& link, const QString& news) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Leaving dxMaskEdit1 (a masked field reports no end of editing while a digit is missing).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createLogArea();
    void createBackupOptions();
    void createCommandButtons();
    void createInfoArea();
    void createStatusBar();
    void createSetupPanel();
    void createTray();
    void connectConsoleState();

    void FormCreate();
    void FormClose(QCloseEvent* event);
    void C1Click();
    void P1Click();
    void N2Click();
    void TrayNotifyIcon1DblClick();
    void Label8Click();
    void Label4Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Label9Click();
    void Label12Click();
    void dxMaskEdit1Exit();
    void ScurverClick();
    void ScurverMouseLeave();
    void CnewverClick();
    void CnewverDblClick();
    void CnewverMouseLeave();
    void BitBtn1Click();
    void BitBtn2Click();

    ConsoleCore& console_;
    // What the version links showed before a click replaced their text; empty until then.
    QString SavedScurverText;
    QString SavedCnewverText;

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

    // The hourglass is on: a second request changes nothing, as the screen has one cursor.
    bool busy_ = false;

    QSystemTrayIcon* TrayNotifyIcon1;
    QMenu* PopupMenu1;
    QAction* C1;
    QAction* N1;
    QAction* P1;
    QAction* N2;
};
