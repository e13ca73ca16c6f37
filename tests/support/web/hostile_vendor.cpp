#include "hostile_vendor.h"

#include <QTcpSocket>
#include <memory>

namespace test_support {

namespace {

constexpr int kTrickleMs = 200;
constexpr qint64 kEndlessPiece = 64 * 1024;

} // namespace

HostileVendor::HostileVendor(Manner manner, QByteArray body, qint64 maxBytes)
    : manner_(manner)
    , body_(std::move(body))
    , maxBytes_(maxBytes) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QTcpSocket::readyRead, this, [this, client] {
                // One request per connection; its headers end with an empty line.
                if (client->property("answered").toBool())
                    return;
                const QByteArray request =
                    client->property("request").toByteArray() + client->readAll();
                client->setProperty("request", request);
                if (!request.contains("\r\n\r\n"))
                    return;
                client->setProperty("answered", true);
                const QByteArray path = request.split(' ').value(1);
                if (const auto plain = plain_.constFind(path); plain != plain_.constEnd())
                    return answer(client, Manner::Whole, *plain);
                ++requests_;
                answer(client, manner_, body_);
            });
        }
    });
    server_.listen(QHostAddress::LocalHost);
}

QString HostileVendor::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void HostileVendor::answer(QTcpSocket* client, Manner manner, const QByteArray& body) {
    QByteArray head("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n");
    if (manner == Manner::Endless) {
        client->write(head + "Connection: close\r\n\r\n");
        sendEndlessly(client);
        return;
    }
    client->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    if (manner == Manner::Whole) {
        client->write(body);
        return;
    }
    auto* trickle = new QTimer(client);
    connect(trickle, &QTimer::timeout, client, [client, body, sent = qsizetype(0)]() mutable {
        if (sent < body.size())
            client->write(body.mid(sent++, 1));
    });
    trickle->start(kTrickleMs);
}

void HostileVendor::sendEndlessly(QTcpSocket* client) {
    const QByteArray piece(kEndlessPiece, '\0');
    auto sent = std::make_shared<qint64>(0);
    const auto more = [client, piece, sent, this] {
        if (client->bytesToWrite() > 0)
            return;
        if (*sent >= maxBytes_) {
            client->disconnectFromHost();
            return;
        }
        *sent += client->write(piece);
    };
    connect(client, &QTcpSocket::bytesWritten, client, more);
    more();
}

} // namespace test_support
