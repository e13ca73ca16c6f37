#include "server_socket.h"

#include "os/system_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The trial root's folder below a checkout, as scripts/trial-settings.sh names it.
const QString kTrialRoot = QStringLiteral("run-root");

QStringList trialRootCandidates() {
    // The program lies in <checkout>/<build>/tools/ctl.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return {QDir::current().absoluteFilePath(kTrialRoot),
            QDir::cleanPath(programFolder.absoluteFilePath(u"../../../"_qs + kTrialRoot))};
}

} // namespace

void findTrialServer() {
    if (qEnvironmentVariableIsSet("VEVUVEVOD_ROOT") ||
        QFileInfo::exists(os::SystemRoot::controlSocketFile()))
        return;
    for (const QString& root : trialRootCandidates()) {
        if (QFileInfo::exists(root + u"/run/vevuvevod/control.sock"_qs)) {
            qputenv("VEVUVEVOD_ROOT", QFile::encodeName(root));
            os::SystemRoot::reload();
            return;
        }
    }
}

QString connectionFailure(const QString& socketFile, const QLocalSocket& socket) {
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
        return QFileInfo::exists(socketFile)
                   ? QStringLiteral("no server listens at %1 (a server that ended left it)")
                         .arg(socketFile)
                   : QStringLiteral("no server runs: %1 does not exist (system root %2; "
                                    "VEVUVEVOD_ROOT names another)")
                         .arg(socketFile, os::SystemRoot::root().isEmpty()
                                              ? QStringLiteral("/")
                                              : os::SystemRoot::root());
    case QLocalSocket::ConnectionRefusedError:
        return QStringLiteral("no server listens at %1 (a server that ended left it)")
            .arg(socketFile);
    case QLocalSocket::SocketAccessError:
        return QStringLiteral("not allowed to use %1: only the server's user and root may")
            .arg(socketFile);
    case QLocalSocket::SocketTimeoutError:
        return QStringLiteral("the server at %1 does not answer").arg(socketFile);
    default:
        return QStringLiteral("cannot reach the server at %1: %2")
            .arg(socketFile, socket.errorString());
    }
}
