#include "appserver/console_report.h"

#include "state/console_state.h"

namespace appserver {

void ConsoleReport::countConnection() {
    state_.incrementConnectionCount();
}

void ConsoleReport::setStatusText(const QString& text) {
    state_.setStatusText(text);
}

void ConsoleReport::setDatabaseLabel(DatabaseLabel label) {
    state_.setDatabaseLabel(label);
}

void ConsoleReport::appendLog(const QString& text) {
    state_.appendLog(text);
}

QString ConsoleReport::latestClientVersion() const {
    return state_.latestClientVersion();
}

} // namespace appserver
