#include "console/core/console_web_link.h"

#include "console/core/console_core.h"
#include "console/core/failure_wording.h"

QString ConsoleWebLink::programFolder() const {
    return console_.programFolder_;
}

QString ConsoleWebLink::webBase() const {
    return console_.state_.webBase();
}

void ConsoleWebLink::setStatusText(const QString& text) {
    console_.state_.setStatusText(text);
}

void ConsoleWebLink::appendLog(const QString& text) {
    console_.state_.appendLog(text);
}

QString ConsoleWebLink::latestClientVersion() const {
    return console_.state_.latestClientVersion();
}

void ConsoleWebLink::setLatestClientVersion(const QString& version) {
    console_.state_.setLatestClientVersion(version);
}

void ConsoleWebLink::showWebInfo(const QString& link, const QString& news) {
    console_.view().showWebInfo(link, news);
}

// Comes from quillan.ini and so outlasts a restart, unlike latestClientVersion(), which is held in
// memory.
QString ConsoleWebLink::downloadedClientVersion() const {
    return console_.config_.read(Config::kClientVer);
}

void ConsoleWebLink::setDownloadedClientVersion(const QString& version) {
    console_.config_.write(Config::kClientVer, version);
}

void ConsoleWebLink::setTrayIconVisible(bool visible) {
    console_.view().setTrayIconVisible(visible);
}

void ConsoleWebLink::endProgram() {
    console_.view().endProgram();
}

void ConsoleWebLink::writeToStandardError(const QString& text) {
    console_.writeToStandardError(text, os::LogPriority::Warning);
}

void ConsoleWebLink::writeFailureToStandardError(const QString& what, const os::Error& reason) {
    console_.writeToStandardError(what + console::chineseReason(reason));
}
