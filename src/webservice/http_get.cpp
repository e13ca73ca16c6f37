#include "webservice/http_get.h"

#include "os/error.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>

namespace webservice {

namespace {

// What a transfer may bring and how long it may take as a whole.
struct TransferLimits {
    HttpLimits http;
    qint64 maxBytes = kDocumentMaxBytes;
    // Zero: the whole transfer may take http.transferMs. Otherwise that plus the body's size
    // (announced, else maxBytes) at this rate.
    qint64 minBytesPerSecond = 0;

    qint64 wholeMs(qint64 size) const {
        return minBytesPerSecond == 0 ? http.transferMs
                                      : http.transferMs + size * 1000 / minBytesPerSecond;
    }
};

// Qt keeps no more than this of a body that has arrived and is not read yet.
constexpr qint64 kReadBufferBytes = 256 * 1024;

int timerMs(qint64 ms) {
    return int(std::clamp<qint64>(ms, 0, INT_MAX));
}

// Waits for a reply in a nested event loop and aborts it when a limit passes: the connect limit
// runs until the request has been sent (anew after each redirect), the read limit from then on,
// restarted whenever something arrives, and the whole-transfer limit from the start, never
// restarted. The body goes to the sink as it arrives, counted against the size limit. Its
// connections end with it (the loop is their context).
class ReplyWait {
public:
    ReplyWait(QNetworkReply& reply, const TransferLimits& limits, const BodySink& sink)
        : reply_(reply)
        , limits_(limits)
        , sink_(sink) {
        reply_.setReadBufferSize(kReadBufferBytes);
        for (QTimer* timer : {&connectLimit_, &readLimit_, &transferLimit_})
            timer->setSingleShot(true);
        QObject::connect(&connectLimit_, &QTimer::timeout, &loop_, [this] {
            expire(QStringLiteral("no connection within %1 s").arg(limits_.http.connectMs / 1000));
        });
        QObject::connect(&readLimit_, &QTimer::timeout, &loop_, [this] {
            expire(QStringLiteral("nothing received for %1 s").arg(limits_.http.readMs / 1000));
        });
        QObject::connect(&transferLimit_, &QTimer::timeout, &loop_, [this] {
            expire(QStringLiteral("not complete within %1 s").arg(wholeMs_ / 1000));
        });
        QObject::connect(&reply_, &QNetworkReply::redirected, &loop_,
                         [this] { startConnecting(); });
        QObject::connect(&reply_, &QNetworkReply::requestSent, &loop_, [this] {
            connectLimit_.stop();
            readLimit_.start(limits_.http.readMs);
        });
        QObject::connect(&reply_, &QNetworkReply::metaDataChanged, &loop_, [this] {
            progressed();
            checkAnnouncedSize();
        });
        QObject::connect(&reply_, &QNetworkReply::downloadProgress, &loop_,
                         [this] { progressed(); });
        QObject::connect(&reply_, &QNetworkReply::readyRead, &loop_, [this] { receive(); });
        QObject::connect(&reply_, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
    }

    // Empty once the whole reply has arrived; otherwise why it did not.
    QString run() {
        elapsed_.start();
        wholeMs_ = limits_.wholeMs(limits_.maxBytes);
        transferLimit_.start(timerMs(wholeMs_));
        startConnecting();
        if (!reply_.isFinished())
            loop_.exec();
        for (QTimer* timer : {&connectLimit_, &readLimit_, &transferLimit_})
            timer->stop();
        if (expired_.isEmpty() && reply_.isFinished())
            receive();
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
        connectLimit_.start(limits_.http.connectMs);
    }
    void progressed() {
        if (readLimit_.isActive())
            readLimit_.start(limits_.http.readMs);
    }
    // A body announced larger than allowed is refused before its first byte; a download's whole
    // limit follows the size it announces.
    void checkAnnouncedSize() {
        bool announced = false;
        const qint64 size =
            reply_.header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
        if (!announced || isRedirect())
            return;
        if (size > limits_.maxBytes)
            return expire(QStringLiteral("announces %1 bytes, more than the limit of %2")
                              .arg(size)
                              .arg(limits_.maxBytes));
        if (const qint64 whole = limits_.wholeMs(size); whole < wholeMs_) {
            wholeMs_ = whole;
            transferLimit_.start(timerMs(whole - elapsed_.elapsed()));
        }
    }
    bool isRedirect() const {
        const int status = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 300 && status <= 399;
    }
    void receive() {
        if (!expired_.isEmpty())
            return;
        const QByteArray piece = reply_.readAll();
        if (piece.isEmpty())
            return;
        received_ += piece.size();
        if (received_ > limits_.maxBytes)
            return expire(QStringLiteral("more than the limit of %1 bytes").arg(limits_.maxBytes));
        if (!sink_(piece))
            expire(QStringLiteral("the received body could not be kept"));
    }
    void expire(const QString& reason) {
        if (!expired_.isEmpty())
            return;
        expired_ = reason;
        reply_.abort();
    }

    QNetworkReply& reply_;
    const TransferLimits limits_;
    const BodySink& sink_;
    QEventLoop loop_;
    QTimer connectLimit_;
    QTimer readLimit_;
    QTimer transferLimit_;
    QElapsedTimer elapsed_;
    qint64 wholeMs_ = 0;
    qint64 received_ = 0;
    QString expired_;
};

os::Error failure(const QString& url, const QString& reason) {
    return os::Error(QStringLiteral("GET %1: %2").arg(url, reason));
}

void transfer(const QString& url, const TransferLimits& limits, const BodySink& sink) {
    // A client for this one request.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/5.0"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));

    if (const QString interrupted = ReplyWait(*reply, limits, sink).run(); !interrupted.isEmpty())
        throw failure(url, interrupted);
    if (reply->error() != QNetworkReply::NoError)
        throw failure(url, reply->errorString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        throw failure(url, QStringLiteral("answered with status %1").arg(status));
}

} // namespace

QByteArray httpGet(const QString& url, const HttpLimits& limits) {
    QByteArray body;
    transfer(url, TransferLimits{limits}, [&body](const QByteArray& piece) {
        body.append(piece);
        return true;
    });
    return body;
}

void httpDownload(const QString& url, const HttpLimits& limits, const DownloadLimits& download,
                  const BodySink& sink) {
    transfer(url, TransferLimits{limits, download.maxBytes, download.minBytesPerSecond}, sink);
}

} // namespace webservice
