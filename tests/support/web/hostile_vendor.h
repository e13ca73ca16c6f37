// A vendor web service that misbehaves, served by the test's own thread on a free loopback port:
// it trickles its answers, sends without end, or announces more than it sends. It answers every
// GET the same way. Test thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QTimer>

namespace test_support {

class HostileVendor : public QObject {
    Q_OBJECT
public:
    enum class Manner {
        // Content-Length of the body, then the body one byte every 200 ms.
        Trickle,
        // No Content-Length: zeros as fast as the client takes them, until maxBytes, then the
        // connection closes.
        Endless,
        // The body whole, at once, with its true Content-Length.
        Whole,
    };

    HostileVendor(Manner manner, QByteArray body = {}, qint64 maxBytes = 0);

    // Answers GETs of path (from the first "/") with body, whole and at once, instead; those
    // requests are not counted.
    void servePlainly(const QByteArray& path, const QByteArray& body) { plain_.insert(path, body); }

    bool isValid() const { return server_.isListening(); }
    // "http://127.0.0.1:PORT".
    QString baseUrl() const;
    // How many requests it has answered in its manner.
    int requests() const { return requests_; }

private:
    void answer(QTcpSocket* client, Manner manner, const QByteArray& body);
    void sendEndlessly(QTcpSocket* client);

    Manner manner_;
    QByteArray body_;
    qint64 maxBytes_;
    QHash<QByteArray, QByteArray> plain_;
    QTcpServer server_;
    int requests_ = 0;
};

} // namespace test_support
