// Which client addresses the socket server admits (SocketAllow in install.ini; docs/sconn.md):
// IPv4 and IPv6 addresses and networks, or everyone. Any thread once built.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

namespace remote {

class AddressList {
public:
    // Everyone.
    AddressList() = default;

    // The entries of text, separated by commas or white space: an address ("192.0.2.7", "::1"),
    // a network ("192.168.1.0/24", "fd00::/8") or "all". Empty text admits everyone. Throws
    // os::Error naming the first entry that is none of these, or a network with host bits set.
    static AddressList parse(const QString& text);

    // An IPv4 client on an IPv6 socket (::ffff:192.0.2.7) counts as its IPv4 address.
    bool admits(const QHostAddress& address) const;
    bool admitsEveryone() const { return everyone_; }

private:
    bool everyone_ = true;
    QList<QPair<QHostAddress, int>> networks_;
};

} // namespace remote
