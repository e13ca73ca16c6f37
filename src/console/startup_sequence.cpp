// The startup sequence: TfrmMain's creation handler, run once before the window is first shown.
#include "console/dialogs.h"
#include "console/untMain.h"
#include "os/install_settings.h"
#include "os/windows_path.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>

namespace {

// What the start reads from quillan.ini.
struct StartSettings {
    QString initstat;
    QString backuptime;
};

// The backup-time field holds no time when nothing but its separators and blanks is left.
bool holdsNoTime(const QLineEdit* field) {
    QString digits = field->displayText();
    digits.remove(u':').remove(u' ');
    return digits.isEmpty();
}

} // namespace

void TfrmMain::FormCreate() {
    dialogs::runCommand(this, [this] {
        const os::InstallSettings install;
        // The data folder of the database files; a missing drive or a failed creation is no
        // reason to stop the start.
        if (const auto dataFolder =
                os::localPath(QStringLiteral("d:\\data"), programFolder_, install))
            QDir().mkpath(*dataFolder);

        state_.setWebBase(install.vendorBaseUrl());
        state_.resetConnectionCount();
        TrayNotifyIcon1->show();
        Label7->setText(os::programFileName());

        const StartSettings settings{config_.read(Config::kInitStat),
                                     config_.read(Config::kBackupTime)};
        dxMaskEdit1->setText(settings.backuptime);
        if (holdsNoTime(dxMaskEdit1))
            dxMaskEdit1->setText(QStringLiteral("12:30:00"));
    });
}
