#include "os/tcp_listeners.h"

#include <QByteArrayList>
#include <QFile>

namespace os {
namespace {

// The kernel's state number of a listening socket.
constexpr QByteArrayView kListen = "0A";

// A line of /proc/net/tcp: "sl local_address rem_address st ...", the address as HEX:PORT.
bool listensOn(const QByteArray& line, quint16 port) {
    const QByteArrayList fields = line.simplified().split(' ');
    if (fields.size() < 4 || fields[3] != kListen)
        return false;
    const QByteArray& local = fields[1];
    bool ok = false;
    return local.mid(local.lastIndexOf(':') + 1).toUShort(&ok, 16) == port && ok;
}

bool tableListsListener(const QString& table, quint16 port) {
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    file.readLine(); // the column names
    while (!file.atEnd()) {
        if (listensOn(file.readLine(), port))
            return true;
    }
    return false;
}

} // namespace

bool isTcpPortListening(quint16 port) {
    return tableListsListener(QStringLiteral("/proc/net/tcp"), port) ||
           tableListsListener(QStringLiteral("/proc/net/tcp6"), port);
}

} // namespace os
