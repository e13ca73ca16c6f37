// Runs vevuvevodctl, the built control command, against the test's system root. Test thread.
#pragma once

#include "os/system_root.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// What one run of vevuvevodctl gave.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs vevuvevodctl with arguments against the test's system root, as the user of the test or,
// with a user id, as that user. With a folder, it runs there with no system root named.
inline Outcome control(const QStringList& arguments, const QString& asUser = {},
                       const QString& inFolder = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (inFolder.isEmpty())
        environment.insert(QStringLiteral("VEVUVEVOD_ROOT"), os::SystemRoot::root());
    else
        environment.remove(QStringLiteral("VEVUVEVOD_ROOT"));
    process.setWorkingDirectory(inFolder);
    process.setProcessEnvironment(environment);
    if (asUser.isEmpty()) {
        process.start(QStringLiteral(CTL_PROGRAM), arguments);
    } else {
        process.start(QStringLiteral("setpriv"),
                      QStringList{u"--reuid="_qs + asUser, u"--regid="_qs + asUser,
                                  QStringLiteral("--clear-groups"), QStringLiteral(CTL_PROGRAM)} +
                          arguments);
    }
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}
