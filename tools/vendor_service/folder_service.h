// The vendor web service over HTTP: every GET is answered with the file at that path below one
// folder, or, for a service that has moved, with a permanent redirect to the same path at the new
// address. Each request is one line on standard error. Main thread.
#pragma once

#include <QHttpServer>
#include <QString>

class QHostAddress;

class FolderService {
public:
    // Serves the files below folder; with movedTo, redirects every request to movedTo + path.
    FolderService(const QString& folder, const QString& movedTo);

    // Listens on address and port (0: any free port); the port listened on. Throws os::Error when
    // it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);

private:
    QHttpServerResponse answer(const QString& path) const;
    // The file that path names, below the folder and not outside it by any link; empty when there
    // is none.
    QString fileAt(const QString& path) const;

    QString folder_;
    QString movedTo_;
    QHttpServer server_;
};
