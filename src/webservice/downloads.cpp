// The downloads after a web refresh: the client package and the signed server update.
#include "os/atomic_file.h"
#include "os/error.h"
#include "os/posix_file.h"
#include "os/process_control.h"
#include "os/update_signature.h"
#include "webservice/http_get.h"
#include "webservice/vendor_addresses.h"
#include "webservice/web_refresh.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <optional>

namespace webservice {

namespace {

// A descriptor of its own for reading the file open at fd, whatever names it meanwhile.
os::posix::UniqueFd readingDescriptor(int fd) {
    os::posix::UniqueFd reading(::open(
        QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1().constData(), O_RDONLY | O_CLOEXEC));
    if (!reading.valid())
        throw os::Error(QStringLiteral("Cannot reopen the downloaded file: ") +
                        os::posix::errorText(errno));
    return reading;
}

} // namespace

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
    const QString path = console_.programFolder() + fileName;
    const auto file = fetchDownload(url, VendorSettings::fromInstallSettings(), path, 0666);
    if (!file)
        return kDownloadFailed;
    file->commit();
    return path;
}

std::unique_ptr<os::AtomicFileWriter> WebRefresh::fetchDownload(const QString& url,
                                                                const VendorSettings& settings,
                                                                const QString& path, mode_t mode) {
    // Made at the first byte, so that a request failing before it touches no file.
    std::unique_ptr<os::AtomicFileWriter> file;
    const auto made = [&]() -> os::AtomicFileWriter& {
        if (!file)
            file = std::make_unique<os::AtomicFileWriter>(path, os::FileAccess::Usual, mode);
        return *file;
    };
    std::optional<os::Error> writeFailure;
    const auto keep = [&](const QByteArray& piece) {
        try {
            made().write(piece);
            return true;
        } catch (const os::Error& error) {
            writeFailure = error;
            return false;
        }
    };
    try {
        httpDownload(url, settings.limits, settings.downloadLimits, keep);
    } catch (const os::Error& error) {
        if (writeFailure)
            throw *writeFailure;
        console_.writeToStandardError(QStringLiteral("下载失败：") + error.message());
        return nullptr;
    }
    // An empty body makes the file at the end.
    made();
    return file;
}

void WebRefresh::updateServer(const VendorSettings& settings) {
    const QString path = console_.programFolder() + kServerUpdateFile;
    auto file = fetchDownload(serverUpdateUrl(console_.webBase()), settings, path, 0755);
    if (!file)
        return;
    // The bytes verified and run are those behind this descriptor, whatever the file's name
    // holds by then; the writing one is closed first, as nothing runs a file open for writing.
    const os::posix::UniqueFd image = readingDescriptor(file->fd());
    file->commit();
    file.reset();
    try {
        os::verifySignedUpdateFile(image.get(), settings.updatePublisherCert);
    } catch (const os::Error& error) {
        QFile::remove(path);
        console_.writeFailureToStandardError(QStringLiteral("服务器更新未通过验证，已删除："),
                                             error);
        return;
    }
    startServerUpdate(path, image.get());
}

void WebRefresh::startServerUpdate(const QString& path, int imageFd) {
    console_.setTrayIconVisible(false);
    if (!os::startReplacementImage(imageFd, path)) {
        // Ending now would leave no server at all.
        console_.setTrayIconVisible(true);
        QFile::remove(path);
        console_.writeToStandardError(QStringLiteral("服务器更新无法启动，已删除：") + path);
        return;
    }
    console_.endProgram();
}

} // namespace webservice
