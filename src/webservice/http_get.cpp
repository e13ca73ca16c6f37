#include "webservice/http_get.h"

#include "os/error.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace webservice {

namespace {

// Waits for a reply in a nested event loop and aborts it when a limit passes: the connect limit
// runs until the request has been sent (anew after each redirect), the read limit from then on,
// restarted whenever something arrives. Its connections end with it (the loop is their context).
class ReplyWait {
public:
    ReplyWait(QNetworkReply& reply, const HttpLimits& limits)
        : reply_(reply)
        , limits_(limits) {
        connectLimit_.setSingleShot(true);
        readLimit_.setSingleShot(true);
        QObject::connect(&connectLimit_, &QTimer::timeout, &loop_, [this] {
            expire(QStringLiteral("no connection within %1 s").arg(limits_.connectMs / 1000));
        });
        QObject::connect(&readLimit_, &QTimer::timeout, &loop_, [this] {
            expire(QStringLiteral("nothing received for %1 s").arg(limits_.readMs / 1000));
        });
        QObject::connect(&reply_, &QNetworkReply::redirected, &loop_,
                         [this] { startConnecting(); });
        QObject::connect(&reply_, &QNetworkReply::requestSent, &loop_, [this] {
            connectLimit_.stop();
            readLimit_.start(limits_.readMs);
        });
        QObject::connect(&reply_, &QNetworkReply::metaDataChanged, &loop_,
                         [this] { progressed(); });
        QObject::connect(&reply_, &QNetworkReply::downloadProgress, &loop_,
                         [this] { progressed(); });
        QObject::connect(&reply_, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
    }

    // Empty once the reply has finished; otherwise why it did not.
    QString run() {
        startConnecting();
        if (!reply_.isFinished())
            loop_.exec();
        connectLimit_.stop();
        readLimit_.stop();
        if (!expired_.isEmpty())
            return expired_;
        if (!reply_.isFinished()) {
            // The program's end leaves every event loop, this one included.
            reply_.abort();
            return QStringLiteral("interrupted");
        }
        return {};
    }

private:
    void startConnecting() {
        readLimit_.stop();
        connectLimit_.start(limits_.connectMs);
    }
    void progressed() {
        if (readLimit_.isActive())
            readLimit_.start(limits_.readMs);
    }
    void expire(const QString& reason) {
        expired_ = reason;
        reply_.abort();
    }

    QNetworkReply& reply_;
    const HttpLimits limits_;
    QEventLoop loop_;
    QTimer connectLimit_;
    QTimer readLimit_;
    QString expired_;
};

os::Error failure(const QString& url, const QString& reason) {
    return os::Error(QStringLiteral("GET %1: %2").arg(url, reason));
}

} // namespace

QByteArray httpGet(const QString& url, const HttpLimits& limits) {
    // A client for this one request.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/5.0"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));

    if (const QString interrupted = ReplyWait(*reply, limits).run(); !interrupted.isEmpty())
        throw failure(url, interrupted);
    if (reply->error() != QNetworkReply::NoError)
        throw failure(url, reply->errorString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        throw failure(url, QStringLiteral("answered with status %1").arg(status));
    return reply->readAll();
}

} // namespace webservice
