// Where vevuvevodctl finds the running server's control socket, and why it finds none there.
// Main thread.
#pragma once

#include <QLocalSocket>
#include <QString>

// Where VEVUVEVOD_ROOT is not set and this machine's server does not run, the trial run's system
// root of a checkout (run-root in the current folder, or beside the build folder this program was
// built in) when its server runs; the system root is then that one. Nothing changes otherwise.
void findTrialServer();

// The sentence for a connection to the control socket that failed.
QString connectionFailure(const QString& socketFile, const QLocalSocket& socket);
