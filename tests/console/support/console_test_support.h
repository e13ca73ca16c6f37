// Shared by the console's tests: a temporary system root with a program folder, and a view that
// stands in for the console window, answering its boxes from a script and recording what the core
// showed. Test thread.
#pragma once

#include "console/core/console_view.h"
#include "os/install_settings.h"
#include "state/config.h"
#include "test_system_root.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// A temporary system root whose install.ini names the vendor, with a folder for drive D:, and an
// empty program folder. Make it in init() and check isValid() before relying on it.
class ConsoleTestSystem {
public:
    explicit ConsoleTestSystem(
        const QString& vendorBaseUrl = QStringLiteral("http://www.example.invalid")) {
        valid_ = root_.isValid() && programDir.isValid() &&
                 QDir().mkpath(os::InstallSettings().driveFolder(u'd')) &&
                 root_.writeInstallSettings("VendorBaseUrl=" + vendorBaseUrl.toUtf8() + "\n");
    }

    // The root is in place and install.ini written: the test may go on.
    bool isValid() const { return valid_; }

    QString rootPath(const QString& relative) const { return root_.path(relative); }
    // Rewrites install.ini: its [Install] section holding lines.
    [[nodiscard]] bool writeInstallSettings(const QByteArray& lines) const {
        return root_.writeInstallSettings(lines);
    }
    QString programFolder() const { return programDir.path() + u'/'; }
    QString iniPath() const { return programDir.filePath(QStringLiteral("quillan.ini")); }
    Config config() const {
        return Config(programFolder(), os::InstallSettings(), os::DataProtection());
    }
    // The bytes of quillan.ini; empty when there is none.
    QByteArray iniText() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    [[nodiscard]] bool writeIni(const QByteArray& text) const {
        QFile file(iniPath());
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    QTemporaryDir programDir;

private:
    test_support::TestSystemRoot root_;
    bool valid_ = false;
};

// The console window's part, played by the test: boxes are answered from a script (OK when it
// runs out) and everything the core showed is recorded.
class RecordingView : public console::ConsoleView {
public:
    console::MessageButton showMessage(const console::Message& message) override {
        messages.append(message);
        if (whileAsked)
            whileAsked();
        return answers.isEmpty() ? console::MessageButton::Ok : answers.takeFirst();
    }
    void showNotice(const console::Message& message) override { notices.append(message); }
    QString openFile(const QString& title, const QString& filter) override {
        fileDialogs.append({title, filter});
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    void setBusy(bool busy) override { busyChanges.append(busy); }
    void endProgram() override { ++endRequests; }
    void setTrayIconVisible(bool visible) override {
        trayIconVisible = visible;
        if (whenTrayIconSet)
            whenTrayIconSet(visible);
    }
    void setProgramFileLabel(const QString& fileName) override { programFileLabel = fileName; }
    void setBackupTimeText(const QString& text) override { backupTime = text; }
    void setDailyBackupChecked(bool checked) override { dailyBackup = checked; }
    void showSetupPanel() override { setupPanelShown = true; }
    void showStatus(const QString& statusPanel, const QString& connectionsPanel,
                    const QString& clientVersion) override {
        status = {statusPanel, connectionsPanel, clientVersion};
    }
    void showWebInfo(const QString& link, const QString& news) override {
        wwwlink = link;
        webnews = news;
    }

    QList<console::Message> messages;
    QList<console::Message> notices;
    QList<console::MessageButton> answers;
    QList<QStringList> fileDialogs; // title, filter
    QStringList fileAnswers;        // the paths chosen, first first; then cancel
    QList<bool> busyChanges;
    int endRequests = 0;
    bool dailyBackup = true;
    // Runs while each box is open, e.g. to look at the console at that moment.
    std::function<void()> whileAsked;
    // Runs each time the tray icon is shown or hidden, after the change.
    std::function<void(bool visible)> whenTrayIconSet;

    bool trayIconVisible = false;
    QString programFileLabel = QStringLiteral("..");
    QString backupTime = QStringLiteral("00:00:00");
    bool setupPanelShown = false;
    QStringList status; // status panel, connections panel, Cnewver
    QString wwwlink;
    QString webnews;
};
