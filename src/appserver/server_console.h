// What a data-module instance tells the console and asks of it: the application server's own view
// of the console. Any thread: implementations hand control changes to the console's thread.
#pragma once

#include "state/database_label.h"

#include <QString>

namespace appserver {

class ServerConsole {
public:
    virtual ~ServerConsole() = default;

    // One more instance has been created. Throws os::Error when the count cannot be raised.
    virtual void countConnection() = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setDatabaseLabel(DatabaseLabel label) = 0;
    // Adds a line to the console's log.
    virtual void appendLog(const QString& text) = 0;
    // The newest client version that the vendor announced.
    virtual QString latestClientVersion() const = 0;
};

} // namespace appserver
