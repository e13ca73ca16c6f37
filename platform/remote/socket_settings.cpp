#include "remote/socket_settings.h"

#include "os/error.h"
#include "os/install_settings.h"
#include "os/system_root.h"

namespace remote {

namespace {

// The setting as a whole number within [minimum, maximum], else the fallback.
int number(const os::InstallSettings& settings, const char* key, int minimum, int maximum,
           int fallback) {
    // Text that is no number leaves ok false and yields the fallback, just as a value out of range
    // does.
    bool ok = false;
    const int value = settings.value(QLatin1String(key)).toInt(&ok);
    return ok && value >= minimum && value <= maximum ? value : fallback;
}

} // namespace

SocketSettings SocketSettings::fromInstallSettings() {
    const os::InstallSettings install;
    SocketSettings s;
    s.port = static_cast<quint16>(number(install, "SocketPort", 1, 65535, s.port));
    const QString bind = install.value(QStringLiteral("SocketBind"));
    if (!bind.isEmpty())
        s.bindAddress = bind;
    s.allow = install.value(QStringLiteral("SocketAllow"));
    s.tls = install.value(QStringLiteral("SocketTls")).trimmed();
    // Without names, the certificate that the server's setup made for this machine.
    const QString certificate = install.value(QStringLiteral("SocketTlsCertificate"));
    s.tlsFiles.certificate =
        certificate.isEmpty() ? os::SystemRoot::tlsCertificateFile() : certificate;
    const QString key = install.value(QStringLiteral("SocketTlsKey"));
    s.tlsFiles.key = !key.isEmpty()          ? key
                     : certificate.isEmpty() ? os::SystemRoot::tlsKeyFile()
                                             : certificate;
    s.tlsFiles.clientCa = install.value(QStringLiteral("SocketTlsClientCa"));
    s.maxConnections = number(install, "SocketMaxConnections", 1, 1000000, s.maxConnections);
    s.maxPerAddress = number(install, "SocketMaxPerAddress", 1, 1000000, s.maxPerAddress);
    constexpr int kDay = 86400;
    s.readTimeoutMs = number(install, "SocketReadTimeout", 1, kDay, s.readTimeoutMs / 1000) * 1000;
    s.idleTimeoutMs = number(install, "SocketIdleTimeout", 0, kDay, s.idleTimeoutMs / 1000) * 1000;
    s.serverStartTimeoutMs =
        number(install, "SocketStartTimeout", 1, 600, s.serverStartTimeoutMs / 1000) * 1000;
    return s;
}

ProtocolLimits SocketSettings::protocolLimits() const {
    ProtocolLimits limits;
    limits.readTimeoutMs = readTimeoutMs;
    // Writing has no setting of its own and follows the read timeout; the size and depth limits
    // keep their defaults.
    limits.writeTimeoutMs = readTimeoutMs;
    limits.idleTimeoutMs = idleTimeoutMs;
    return limits;
}

TlsMode SocketSettings::tlsMode() const {
    if (tls.isEmpty() || tls.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return TlsMode::Off;
    if (tls.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        return TlsMode::On;
    if (tls.compare(QLatin1String("required"), Qt::CaseInsensitive) == 0)
        return TlsMode::Required;
    throw os::Error(QStringLiteral("SocketTls: '%1' is none of off, on and required").arg(tls));
}

std::optional<Failure> tlsRefusal(bool tlsAsked, TlsMode mode) {
    if (tlsAsked && mode == TlsMode::Off)
        return Failure{QStringLiteral("TLS is not enabled on this server"), ErrorCode::Fail, {}};
    if (!tlsAsked && mode == TlsMode::Required)
        return Failure{QStringLiteral("This server requires TLS"), ErrorCode::Fail, {}};
    return std::nullopt;
}

std::shared_ptr<TlsContext> SocketSettings::tlsContext() const {
    return tlsMode() == TlsMode::Off ? nullptr : TlsContext::server(tlsFiles);
}

} // namespace remote
