// The vendor web service's addresses below WebBase, the files that its downloads become in the
// program folder, and the server's own version as the service writes versions. Any thread.
#pragma once

#include "os/program_info.h"

#include <QString>

namespace webservice {

// The three documents of a web refresh, in the order they are fetched.
inline QString newsDocumentUrl(const QString& webBase) {
    return webBase + QStringLiteral("/quillanperson/webnews.php");
}
inline QString versionDocumentUrl(const QString& webBase) {
    return webBase + QStringLiteral("/quillanperson/versc.php");
}
inline QString linkDocumentUrl(const QString& webBase) {
    return webBase + QStringLiteral("/quillanperson/www.php");
}

// The client package of an installation's package code, and the server update.
inline QString clientPackageUrl(const QString& webBase, const QString& packageCode) {
    return webBase + QStringLiteral("/quillanperson/download/") + packageCode +
           QStringLiteral("/client.exe");
}
inline QString serverUpdateUrl(const QString& webBase) {
    return webBase + QStringLiteral("/quillanperson/download/s/server.exe");
}

// What the version links open: the product page, and the client archive (always folder "a").
inline QString productPageUrl(const QString& webBase) {
    return webBase + QStringLiteral("/product.html");
}
inline QString clientArchiveUrl(const QString& webBase) {
    return webBase + QStringLiteral("/quillanperson/download/a/client.rar");
}

// The client package, a program for the client machines that the server only hands on.
inline const QString kClientPackageFile = QStringLiteral("duviraduv.exe");
// The server update file, and the other name that an update copy may come under; the program
// started from either hands over to the regular server.
inline const QString kServerUpdateFile = QStringLiteral("vevuvevod1");
inline const QString kServerUpdateOtherFile = QStringLiteral("server");

// The server's own version as the version document writes server versions ("s3.2.5").
inline QString ownServerVersion() {
    return QStringLiteral("s") + os::programVersion();
}

} // namespace webservice
