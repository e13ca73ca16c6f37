// What the web refresh and the downloads use of the console: its shared state and log, the
// controls that show the vendor's documents, clientver in quillan.ini, the tray icon and the
// program's end. The console implements it. GUI thread.
#pragma once

#include "os/error.h"

#include <QString>

namespace webservice {

class WebConsole {
public:
    virtual ~WebConsole() = default;

    // The program folder, ending in "/": the downloads go there.
    virtual QString programFolder() const = 0;
    // WebBase: the vendor web service's scheme and host, without a trailing "/".
    virtual QString webBase() const = 0;

    virtual void setStatusText(const QString& text) = 0;
    // Adds a line to ServerLog.
    virtual void appendLog(const QString& text) = 0;
    virtual QString latestClientVersion() const = 0;
    virtual void setLatestClientVersion(const QString& version) = 0;
    // The link document into wwwlink, then the news document into webnews.
    virtual void showWebInfo(const QString& link, const QString& news) = 0;

    // clientver: the client version whose package was last downloaded, empty before the first.
    virtual QString downloadedClientVersion() const = 0;
    // Throws os::Error when quillan.ini cannot be written.
    virtual void setDownloadedClientVersion(const QString& version) = 0;

    // Hidden before a verified server update starts.
    virtual void setTrayIconVisible(bool visible) = 0;
    // Asks the program to end as the tray menu's exit does, once the running handler returns.
    virtual void endProgram() = 0;
    // A warning on standard error only, stamped like a log line: why a request failed or a server
    // update was refused, which ServerLog does not tell.
    virtual void writeToStandardError(const QString& text) = 0;
    // The same line for a failure: what failed, then its reason in the console's words.
    virtual void writeFailureToStandardError(const QString& what, const os::Error& reason) = 0;
};

} // namespace webservice
