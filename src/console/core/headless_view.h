// The console's front end without a window, for a run without a display: the core has written
// every message to standard error already, so a box answers at once, with its cautious choice, and
// blocks nothing. GUI thread only.
#pragma once

#include "console/core/console_view.h"

namespace console {

class HeadlessView : public ConsoleView {
public:
    // No where the box offers it, else Cancel, else OK.
    MessageButton showMessage(const Message& message) override;
    void showNotice(const Message&) override {}
    // Nobody is there to choose a file: as a cancelled dialog.
    QString openFile(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    void endProgram() override;
    void setTrayIconVisible(bool) override {}
    void setProgramFileLabel(const QString&) override {}
    void setBackupTimeText(const QString&) override {}
    void setDailyBackupChecked(bool) override {}
    void showSetupPanel() override {}
    void showStatus(const QString&, const QString&, const QString&) override {}
    void showWebInfo(const QString&, const QString&) override {}
};

} // namespace console
