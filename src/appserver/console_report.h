// The console as the application server sees it, over the console's shared state. Any thread.
#pragma once

#include "appserver/server_console.h"

class ConsoleState;

namespace appserver {

class ConsoleReport : public ServerConsole {
public:
    explicit ConsoleReport(ConsoleState& state)
        : state_(state) {}

    void countConnection() override;
    void setStatusText(const QString& text) override;
    void setDatabaseLabel(DatabaseLabel label) override;
    void appendLog(const QString& text) override;
    QString latestClientVersion() const override;

private:
    ConsoleState& state_;
};

} // namespace appserver
