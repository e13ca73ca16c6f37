// The web refresh and the downloads that follow it: the vendor's news, link and versions fetched
// and applied, Timer1 armed for the next refresh, then a new client package downloaded and a new
// server version downloaded, verified and started. GUI thread.
#pragma once

#include "os/atomic_file.h"
#include "webservice/vendor_settings.h"
#include "webservice/web_console.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QTimer;

namespace webservice {

// What DownloadFile returns for a failed request.
inline const QString kDownloadFailed = QStringLiteral("error");

class WebRefresh {
public:
    // Timer1 is the console's refresh timer; both outlive the refresh.
    WebRefresh(WebConsole& console, QTimer& Timer1);

    // The body of url, decoded from the vendor's code page with no other change. Throws os::Error
    // on any failure of the request.
    QString FetchUrl(const QString& url) const;

    // One refresh: the news, version and link documents, applied only when all three arrived;
    // StatusText and a log line; Timer1 armed for 6 hours after success, 15 minutes after failure;
    // then CheckDownloads. Failed requests are handled here; an error of the download check (a
    // downloaded file that cannot be written) passes through, after status, log and timer. False
    // when the documents did not arrive, lastFailure() then saying why.
    bool RefreshWebInfo();
    // Why the newest refresh failed; empty after a success.
    const QString& lastFailure() const { return lastFailure_; }

    // After a successful refresh: the client package when the announced client version is not the
    // one last downloaded, and the server update when the announced server version is not this
    // server's and no update file exists. Throws os::Error when a downloaded file cannot be
    // written.
    void CheckDownloads();

    // Downloads url into fileName in the program folder: the body streams into a temporary file
    // beside it, which replaces the file at once when the whole body has arrived. The file's full
    // path, or kDownloadFailed when the request failed (the file is not touched then). Throws
    // os::Error when the file cannot be written.
    QString DownloadFile(const QString& url, const QString& fileName);

    // LatestServerVersion: characters 1-6 of the last version document applied.
    const QString& latestServerVersion() const { return LatestServerVersion; }

private:
    // The body of url in a temporary file that takes path's place on commit (a new file gets
    // mode); nothing when the request failed, whose reason goes to standard error. Throws
    // os::Error when the body cannot be written.
    std::unique_ptr<os::AtomicFileWriter> fetchDownload(const QString& url,
                                                        const VendorSettings& settings,
                                                        const QString& path, mode_t mode);
    // Downloads the server update; it runs only once its signature verifies.
    void updateServer(const VendorSettings& settings);
    // Starts the verified update open at imageFd, named path, and ends this program; when it
    // cannot be started, the file goes and this program goes on.
    void startServerUpdate(const QString& path, int imageFd);

    WebConsole& console_;
    QTimer& Timer1;
    QString lastFailure_;
    QString LatestServerVersion;
};

} // namespace webservice
