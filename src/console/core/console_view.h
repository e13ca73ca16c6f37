// What the console's core asks of its front end, the console window or the headless front end
// that has none: message boxes, the file dialog, the busy cursor, the controls that the core's
// routines fill and read, the setup panel, and ending the program. GUI thread only.
#pragma once

#include <QFlags>
#include <QString>
#include <optional>

namespace console {

enum class MessageIcon { None, Information, Warning, Critical, Question };

enum class MessageButton { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };
Q_DECLARE_FLAGS(MessageButtons, MessageButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageButtons)

struct Message {
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButton::Ok;
    QString title;
    QString text;
    // The button that Enter chooses; none: the box's own choice.
    std::optional<MessageButton> defaultButton = std::nullopt;
};

// The filter of OpenDialog1, the console's file-open dialog, as the system writes it: backup
// files first, then every file.
inline const QString kOpenDialog1Filter = QStringLiteral("备份文件(*.dbk)|*.dbk|所有文件(*.*)|*.*");

class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // Shows a modal box and returns the button chosen.
    virtual MessageButton showMessage(const Message& message) = 0;
    // Shows a box that blocks no one.
    virtual void showNotice(const Message& message) = 0;
    // OpenDialog1 with the title, in the program folder's backdata: the chosen path, or empty when
    // the user cancels. A typed name comes back whether or not the file exists. filter is in the
    // system's form ("name|patterns|name|patterns").
    virtual QString openFile(const QString& title, const QString& filter) = 0;
    // The hourglass cursor for the whole screen, or the normal one again.
    virtual void setBusy(bool busy) = 0;
    // Asks the program to end as the tray menu's exit does; the loop ends once the running
    // handler has returned.
    virtual void endProgram() = 0;

    virtual void setTrayIconVisible(bool visible) = 0;
    // Label7: the executable's file name.
    virtual void setProgramFileLabel(const QString& fileName) = 0;
    // Shows the core's backup time in the field dxMaskEdit1; text has been through the field's
    // mask already (maskedBackupTime). The field tells the core what the user types.
    virtual void setBackupTimeText(const QString& text) = 0;
    // Shows the core's daily-backup switch in CheckBox1, "每天自动备份", which tells the core
    // when the user changes it.
    virtual void setDailyBackupChecked(bool checked) = 0;
    // Setup mode: the setup panel Panel1 over the client area.
    virtual void showSetupPanel() = 0;
    // The one-second tick: the status bar's two panels and the client-version link Cnewver.
    virtual void showStatus(const QString& statusPanel, const QString& connectionsPanel,
                            const QString& clientVersion) = 0;
    // The web refresh: the link document into wwwlink, the news document into webnews.
    virtual void showWebInfo(const QString& link, const QString& news) = 0;
};

} // namespace console
