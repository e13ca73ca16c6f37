// Signed server updates: the vendor's signing tool appends a detached CMS (PKCS#7) signature over a
// file's bytes, and the server verifies it against the publisher certificate that its
// installation trusts before anything runs the file. Any thread.
//
// A signed file is the content, then the signature in DER, then the signature's length as eight
// bytes (big-endian), then the eight-byte marker "VVSIGN01". The signature covers the content
// only; programs run from the whole file, whose appended bytes the loader ignores.
#pragma once

#include <QByteArray>
#include <QString>

namespace os {

// The signed file: content with the signature of the private key in keyFile and its certificate
// in certificateFile (both PEM) appended. Throws os::Error when a file cannot be read, the key
// does not belong to the certificate, or signing fails.
QByteArray signUpdate(const QByteArray& content, const QString& keyFile,
                      const QString& certificateFile);

// Verifies a signed file against the publisher certificate in publisherCertificateFile (PEM):
// the signature is whole and made over exactly the bytes before it, by a certificate that is
// valid now, chains to the publisher certificate (which may itself be the signing certificate or
// any certificate above it) and is meant for code signing. Returns the content. Throws os::Error
// with the reason when the file fails, and when no publisher certificate is named: without one,
// nothing verifies.
QByteArray verifySignedUpdate(const QByteArray& signedFile,
                              const QString& publisherCertificateFile);

// Verifies the signed file open (for reading) at fd as verifySignedUpdate does, reading its bytes
// where they are, not copied into memory: what a later run of the same descriptor starts is what
// was verified. Throws os::Error with the reason when the file fails.
void verifySignedUpdateFile(int fd, const QString& publisherCertificateFile);

} // namespace os
