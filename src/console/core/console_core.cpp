#include "console/core/console_core.h"

#include "state/server_log.h"
#include "console/core/standard_error.h"
#include "os/error.h"
#include "os/install_settings.h"

#include <QTimer>
#include <exception>

ConsoleCore::ConsoleCore(const QString& programFolder, QObject* parent)
    : QObject(parent)
    , programFolder_(programFolder)
    , config_(programFolder, os::InstallSettings(), os::DataProtection()) {
    // Written at once on the thread that adds the line, so that a busy GUI thread holds back
    // nothing of the log.
    connect(&state_, &ConsoleState::logLineAppended, this, &console::writeStandardErrorLine,
            Qt::DirectConnection);

    backupTimer = createTimer(QStringLiteral("backupTimer"), 1000);
    connect(backupTimer, &QTimer::timeout, this, &ConsoleCore::tick);
    Timer1 = createTimer(QStringLiteral("Timer1"), 900000);
    webRefresh_.emplace(webLink_, *Timer1);
    connect(Timer1, &QTimer::timeout, this, &ConsoleCore::refreshOnSchedule);
    installtime = createTimer(QStringLiteral("installtime"), 5000);
    connect(installtime, &QTimer::timeout, this, &ConsoleCore::finishInitialisation);
    InstallMsde = createTimer(QStringLiteral("InstallMsde"), 2000);
    connect(InstallMsde, &QTimer::timeout, this, &ConsoleCore::launchEngineSetup);
}

// The core is the timer's parent and deletes it. A QTimer repeats by default, so a handler meant
// to run once has to stop its own timer, as InitializeDatabase() does with installtime.
QTimer* ConsoleCore::createTimer(const QString& name, int interval) {
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(interval);
    return timer;
}

void ConsoleCore::attach(console::ConsoleView& view) {
    view_ = &view;
    // Enabled from the window's creation on; the setup timers wait for their buttons.
    backupTimer->start();
    Timer1->start();
}

console::ConsoleView& ConsoleCore::view() {
    // Any path to the front end before attach() ends here with an exception instead of a null
    // dereference.
    if (!view_)
        throw os::Error(QStringLiteral("The console has no view"));
    return *view_;
}

void ConsoleCore::tick() {
    view().showStatus(QStringLiteral("状态：") + state_.statusText(),
                      QStringLiteral("连接：") + state_.connectionCount(),
                      state_.latestClientVersion());
    startDailyBackup();
}

// Handlers wrap their work in this because Qt does not support exceptions leaving a slot. A return
// inside the command leaves only the command, so the caller's code after runCommand() still runs.
void ConsoleCore::runCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const os::Error& error) {
        showStandardError(error.message());
    } catch (const std::exception& error) {
        showStandardError(QString::fromLocal8Bit(error.what()));
    }
}

void ConsoleCore::writeToStandardError(const QString& text, os::LogPriority priority) const {
    console::writeStandardErrorLine(formatLogLine(state_.now(), text), priority);
}

console::MessageButton ConsoleCore::showMessage(const console::Message& message) {
    const os::LogPriority priority =
        message.icon == console::MessageIcon::Critical  ? os::LogPriority::Error
        : message.icon == console::MessageIcon::Warning ? os::LogPriority::Warning
                                                        : os::LogPriority::Info;
    return showMessage(message, priority);
}

console::MessageButton ConsoleCore::showMessage(const console::Message& message,
                                                os::LogPriority priority) {
    writeToStandardError(message.text, priority);
    return view().showMessage(message);
}

void ConsoleCore::showStandardError(const QString& text) {
    showMessage(
        {console::MessageIcon::Critical, console::MessageButton::Ok, os::programTitle(), text});
}

void ConsoleCore::inform(const QString& text, os::LogPriority priority) {
    showMessage({console::MessageIcon::None, console::MessageButton::Ok, os::programTitle(), text},
                priority);
}

void ConsoleCore::reportCreationFailure(const QString& message) {
    writeToStandardError(message, os::LogPriority::Error);
    view().showNotice(
        {console::MessageIcon::Critical, console::MessageButton::Ok, os::programTitle(), message});
}
