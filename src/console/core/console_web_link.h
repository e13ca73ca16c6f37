// The console as the web refresh sees it: its state and log, its view's web fields and tray icon,
// clientver in quillan.ini and its standard error. GUI thread.
#pragma once

#include "webservice/web_console.h"

class ConsoleCore;

class ConsoleWebLink : public webservice::WebConsole {
public:
    explicit ConsoleWebLink(ConsoleCore& console)
        : console_(console) {}

    QString programFolder() const override;
    QString webBase() const override;
    void setStatusText(const QString& text) override;
    void appendLog(const QString& text) override;
    QString latestClientVersion() const override;
    void setLatestClientVersion(const QString& version) override;
    void showWebInfo(const QString& link, const QString& news) override;
    QString downloadedClientVersion() const override;
    void setDownloadedClientVersion(const QString& version) override;
    void setTrayIconVisible(bool visible) override;
    void endProgram() override;
    void writeToStandardError(const QString& text) override;
    void writeFailureToStandardError(const QString& what, const os::Error& reason) override;

private:
    ConsoleCore& console_;
};
