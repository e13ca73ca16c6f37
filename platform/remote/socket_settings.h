// The socket transport's settings from the installation settings (install.ini, [Install]; see
// docs/sconn.md), shared by the socket server and the class factory. Any thread.
#pragma once

#include "remote/error_codes.h"
#include "remote/protocol_limits.h"
#include "remote/tls.h"

#include <QString>
#include <optional>

namespace remote {

// The socket server's TCP port unless the installation names another.
constexpr quint16 kDefaultSocketPort = 211;

// SocketTls: clear text only, either, or TLS only.
enum class TlsMode { Off, On, Required };

// The answer to an open request whose TLS (asked for or not) the mode does not admit; none when
// it does.
std::optional<Failure> tlsRefusal(bool tlsAsked, TlsMode mode);

struct SocketSettings {
    quint16 port = kDefaultSocketPort;               // SocketPort
    QString bindAddress = QStringLiteral("0.0.0.0"); // SocketBind
    QString allow;                                   // SocketAllow, as written (address_list.h)
    int maxConnections = 1024;                       // SocketMaxConnections
    int maxPerAddress = 256;                         // SocketMaxPerAddress
    int readTimeoutMs = 30000;                       // SocketReadTimeout, in seconds there
    int idleTimeoutMs = 0;                           // SocketIdleTimeout, in seconds there; 0: none
    int serverStartTimeoutMs = 10000;                // SocketStartTimeout, in seconds there
    QString tls;                                     // SocketTls, as written (tlsMode())
    TlsServerFiles tlsFiles; // SocketTlsCertificate, SocketTlsKey, SocketTlsClientCa

    // The settings of install.ini under the system root; a missing or invalid value keeps the
    // default above.
    static SocketSettings fromInstallSettings();
    ProtocolLimits protocolLimits() const;
    // SocketTls: off (also when missing), on or required, in any case. Throws os::Error for any
    // other value: a mistyped "required" must not admit clear text.
    TlsMode tlsMode() const;
    // The server's TLS context; null when SocketTls is off. Throws os::Error (above, or for a
    // certificate or key that cannot be used).
    std::shared_ptr<TlsContext> tlsContext() const;
    bool operator==(const SocketSettings&) const = default;
};

} // namespace remote
