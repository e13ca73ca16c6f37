// What the console's core asks of its front end, the console window or the headless front end
// that has none: message boxes, the controls that the core's routines fill, and the setup panel.
// GUI thread only.
#pragma once

#include <QFlags>
#include <QString>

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
};

class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // Shows a modal box and returns the button chosen.
    virtual MessageButton showMessage(const Message& message) = 0;
    // Shows a box that blocks no one.
    virtual void showNotice(const Message& message) = 0;

    virtual void setTrayIconVisible(bool visible) = 0;
    // Label7: the executable's file name.
    virtual void setProgramFileLabel(const QString& fileName) = 0;
    // The backup-time field dxMaskEdit1, with its mask's blanks ("  :  :  " when untouched).
    virtual QString backupTimeText() const = 0;
    // text has been through the field's mask already (maskedBackupTime).
    virtual void setBackupTimeText(const QString& text) = 0;
    // Setup mode: the setup panel Panel1 over the client area.
    virtual void showSetupPanel() = 0;
    // The one-second tick: the status bar's two panels and the client-version link Cnewver.
    virtual void showStatus(const QString& statusPanel, const QString& connectionsPanel,
                            const QString& clientVersion) = 0;
};

} // namespace console
