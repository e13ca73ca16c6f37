// The server's own TLS certificate, for an installation that names none (SocketTlsCertificate):
// a self-signed one for this machine's names, made once, so that SocketTls=on works from the
// first start. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace remote {

struct OwnCertificate {
    QString certificate; // its file
    QStringList names;   // the names and addresses it carries
    QString fingerprint; // SHA-256 of the certificate, as "AB:CD:..."
};

// Makes a key (EC P-256) and a self-signed certificate for this machine's host name, localhost,
// 127.0.0.1 and ::1, valid ten years, at the default places (os::SystemRoot::tlsCertificateFile()
// and tlsKeyFile(), both 0600, in a folder of 0700) unless the certificate is there already.
// Answers what it made, or nothing when there was one. Throws os::Error when it cannot.
std::optional<OwnCertificate> makeOwnCertificateIfMissing();

// The SHA-256 fingerprint of the first certificate in a PEM file. Throws os::Error.
QString certificateFingerprint(const QString& path);

} // namespace remote
