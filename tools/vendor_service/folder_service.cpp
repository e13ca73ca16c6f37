/*
 * Answers HTTP GET requests with the files of one folder or, when a new location is set, redirects
 * them there permanently. The route passes the decoded path to answer(), which has fileAt() turn
 * it into the real path of a file under folder_, or an empty text that becomes a 404. A hook logs
 * each response on stderr.
 */
#include "folder_service.h"

#include "os/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTextStream>
#include <QUrl>

namespace {

using Status = QHttpServerResponse::StatusCode;

QString methodName(QHttpServerRequest::Method method) {
    return method == QHttpServerRequest::Method::Get ? QStringLiteral("GET")
                                                     : QStringLiteral("other");
}

} // namespace

// The canonical form has no links or ".." left, which the prefix comparison in fileAt() relies on.
// It is empty when the folder does not exist.
FolderService::FolderService(const QString& folder, const QString& movedTo)
    : folder_(QFileInfo(folder).canonicalFilePath())
    , movedTo_(movedTo) {
    // answer() puts its own slash before the path, so "base/" is kept as "base" and gives
    // "base/a.txt", not "base//a.txt".
    if (movedTo_.endsWith(u'/'))
        movedTo_.chop(1);
    // The path after the first "/", decoded; every path, however deep.
    server_.route(QStringLiteral("/<arg>"), QHttpServerRequest::Method::Get,
                  [this](const QUrl& path) { return answer(path.path()); });
    server_.afterRequest([](QHttpServerResponse&& response, const QHttpServerRequest& request) {
        QTextStream(stderr) << methodName(request.method()) << ' '
                            << request.url().path(QUrl::FullyEncoded) << ' '
                            << int(response.statusCode()) << '\n';
        return std::move(response);
    });
}

quint16 FolderService::listen(const QHostAddress& address, quint16 port) {
    const quint16 listening = server_.listen(address, port);
    // Port 0 lets the system choose a free port, so the result can differ from the argument; a
    // result of 0 means failure.
    if (listening == 0)
        throw os::Error(
            QStringLiteral("Cannot listen on %1 port %2").arg(address.toString()).arg(port));
    return listening;
}

QHttpServerResponse FolderService::answer(const QString& path) const {
    // Decided before any lookup, so paths without a file in the folder are redirected too.
    if (!movedTo_.isEmpty()) {
        QHttpServerResponse moved(Status::MovedPermanently);
        moved.setHeader(QByteArrayLiteral("Location"), QUrl(movedTo_ + u'/' + path).toEncoded());
        return moved;
    }
    const QString file = fileAt(path);
    QFile content(file);
    if (file.isEmpty() || !content.open(QIODevice::ReadOnly))
        return QHttpServerResponse(Status::NotFound);
    // The bytes as they are: the documents' code page is the vendor's, not the server's business.
    return QHttpServerResponse(QByteArrayLiteral("application/octet-stream"), content.readAll());
}

QString FolderService::fileAt(const QString& path) const {
    // With an empty folder_ the path would start at the file system's root, and the prefix below
    // would shrink to "/", which every absolute path matches.
    if (folder_.isEmpty())
        return {};
    const QFileInfo file(QDir::cleanPath(folder_ + u'/' + path));
    const QString real = file.canonicalFilePath();
    // Compares the place a link really leads to. The slash matters: for the folder /srv/up it
    // turns away /srv/upper/x, which begins with the same letters.
    if (!file.isFile() || !real.startsWith(folder_ + u'/'))
        return {};
    return real;
}
