#include "remote/address_list.h"

#include "os/error.h"
#include "remote/sockets.h"

#include <QRegularExpression>
#include <arpa/inet.h>

namespace remote {

namespace {

[[noreturn]] void malformed(const QString& entry, const QString& why) {
    throw os::Error(QStringLiteral("SocketAllow: '%1' %2").arg(entry, why));
}

// The address in its strict textual form only (inet_pton): no "127.1", no zone index.
QHostAddress strictAddress(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, bytes.constData(), buffer) == 1 ||
        ::inet_pton(AF_INET6, bytes.constData(), buffer) == 1)
        return QHostAddress(text);
    return {};
}

QPair<QHostAddress, int> network(const QString& entry) {
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const QHostAddress address = strictAddress(entry.left(slash));
    if (address.isNull())
        malformed(entry, QStringLiteral("is neither an address, a network nor all"));
    const int bits = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    if (slash < 0)
        return {address, bits};
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString prefixText = entry.mid(slash + 1);
    const int prefix = prefixText.toInt();
    if (!digits.match(prefixText).hasMatch() || prefix > bits)
        malformed(entry, QStringLiteral("has a prefix length other than 0 to %1").arg(bits));
    if (QHostAddress::parseSubnet(entry).first != address)
        malformed(entry, QStringLiteral("has bits set after its prefix length"));
    return {address, prefix};
}

} // namespace

AddressList AddressList::parse(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    AddressList list;
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    list.everyone_ = entries.isEmpty();
    for (const QString& entry : entries) {
        if (entry.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
            list.everyone_ = true;
        else
            list.networks_.append(network(entry));
    }
    return list;
}

bool AddressList::admits(const QHostAddress& address) const {
    if (everyone_)
        return true;
    const QHostAddress plain = sockets::plainAddress(address);
    for (const auto& [network, prefix] : networks_) {
        if (plain.isInSubnet(network, prefix))
            return true;
    }
    return false;
}

} // namespace remote
