#include "webservice/web_refresh.h"

#include "os/error.h"
#include "webservice/http_get.h"
#include "webservice/vendor_addresses.h"
#include "webservice/version_document.h"

#include <QStringDecoder>
#include <QTimer>

namespace webservice {

namespace {

const QString kReady = QStringLiteral("正常,已就绪.");
const QString kOffline = QStringLiteral("无法访问互联网...");

constexpr int kNextRefreshMs = 21600000; // 6 hours after a success
constexpr int kRetryMs = 900000;         // 15 minutes after a failure

struct VendorDocuments {
    QString news;
    QString versions;
    QString link;
};

} // namespace

WebRefresh::WebRefresh(WebConsole& console, QTimer& Timer1)
    : console_(console)
    , Timer1(Timer1) {}

QString WebRefresh::FetchUrl(const QString& url) const {
    const VendorSettings settings = VendorSettings::fromInstallSettings();
    // Byte for byte: a byte-order mark is kept, and nothing is trimmed.
    QStringDecoder decoder(settings.codePage.toUtf8().constData(),
                           QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(httpGet(url, settings.limits));
}

bool WebRefresh::RefreshWebInfo() {
    Timer1.stop();
    const QString webBase = console_.webBase();
    const QString packageCode = VendorSettings::fromInstallSettings().clientPackageCode;
    VendorDocuments documents;
    VersionFields versions;
    try {
        documents.news = FetchUrl(newsDocumentUrl(webBase));
        documents.versions = FetchUrl(versionDocumentUrl(webBase));
        documents.link = FetchUrl(linkDocumentUrl(webBase));
        // A version that cannot be one fails the refresh: it is never applied nor recorded.
        versions = versionFieldsOf(documents.versions, packageCode);
    } catch (const os::Error& error) {
        lastFailure_ = kOffline + u' ' + error.message();
        console_.writeToStandardError(lastFailure_);
        console_.setStatusText(kOffline);
        console_.appendLog(kOffline);
        Timer1.start(kRetryMs);
        return false;
    }
    lastFailure_.clear();
    console_.setStatusText(kReady);
    console_.appendLog(kReady);
    Timer1.start(kNextRefreshMs);
    console_.showWebInfo(documents.link, documents.news);
    LatestServerVersion = versions.server;
    if (versions.client)
        console_.setLatestClientVersion(*versions.client);
    CheckDownloads();
    return true;
}

} // namespace webservice
