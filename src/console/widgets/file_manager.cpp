/*
 * Asks the file manager over the session bus to show a file and falls back on opening its folder:
 * at once when there is no bus, or later, from the reply handler, when the call fails.
 */
#include "console/widgets/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

void openFolderOf(const QString& filePath) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

} // namespace

void showInFileManager(const QString& filePath) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(filePath);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a list of URIs, hence the one-element list and the file URL instead of a
    // plain path.
    call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
    // Asynchronous: a desktop without a file manager on the bus must not hold up the console.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The reply comes after this function has returned, so the path is captured by value. The
    // watcher has no parent and is deleted here.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [filePath](auto* finished) {
        if (QDBusPendingReply<>(*finished).isError())
            openFolderOf(filePath);
        finished->deleteLater();
    });
}
