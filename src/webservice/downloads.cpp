// The downloads after a web refresh: the client package and the signed server update.
#include "os/atomic_file.h"
#include "os/error.h"
#include "os/process_control.h"
#include "os/update_signature.h"
#include "webservice/http_get.h"
#include "webservice/vendor_addresses.h"
#include "webservice/web_refresh.h"

#include <QFile>
#include <QFileInfo>

namespace webservice {

void WebRefresh::CheckDownloads() {
    const VendorSettings settings = VendorSettings::fromInstallSettings();
    // The version whose package this download fetches, even if a refresh nested in its wait
    // announces another meanwhile.
    const QString clientVersion = console_.latestClientVersion();
    if (console_.downloadedClientVersion() != clientVersion &&
        DownloadFile(clientPackageUrl(console_.webBase(), settings.clientPackageCode),
                     kClientPackageFile) != kDownloadFailed)
        console_.setDownloadedClientVersion(clientVersion);
    if (LatestServerVersion != ownServerVersion() &&
        !QFileInfo::exists(console_.programFolder() + kServerUpdateFile))
        updateServer(settings);
}

QString WebRefresh::DownloadFile(const QString& url, const QString& fileName) {
    const auto body = fetchDownload(url, VendorSettings::fromInstallSettings().limits);
    return body ? writeDownload(fileName, *body) : kDownloadFailed;
}

std::optional<QByteArray> WebRefresh::fetchDownload(const QString& url, const HttpLimits& limits) {
    try {
        return httpGet(url, limits);
    } catch (const os::Error& error) {
        console_.writeToStandardError(QStringLiteral("下载失败：") + error.message());
        return std::nullopt;
    }
}

QString WebRefresh::writeDownload(const QString& fileName, const QByteArray& body) {
    // Replaced at once: a failed write leaves the old file or none, never a part of the new one.
    const QString path = console_.programFolder() + fileName;
    os::writeFileAtomically(path, body);
    return path;
}

void WebRefresh::updateServer(const VendorSettings& settings) {
    const auto file = fetchDownload(serverUpdateUrl(console_.webBase()), settings.limits);
    if (!file)
        return;
    const QString path = writeDownload(kServerUpdateFile, *file);
    try {
        // The bytes verified are the bytes just written, which the update runs from.
        os::verifySignedUpdate(*file, settings.updatePublisherCert);
    } catch (const os::Error& error) {
        QFile::remove(path);
        console_.writeFailureToStandardError(QStringLiteral("服务器更新未通过验证，已删除："),
                                             error);
        return;
    }
    startServerUpdate(path);
}

void WebRefresh::startServerUpdate(const QString& path) {
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup |
                                    QFile::ExeOther);
    console_.setTrayIconVisible(false);
    if (!os::startReplacement(path)) {
        // Ending now would leave no server at all.
        console_.setTrayIconVisible(true);
        QFile::remove(path);
        console_.writeToStandardError(QStringLiteral("服务器更新无法启动，已删除：") + path);
        return;
    }
    console_.endProgram();
}

} // namespace webservice
