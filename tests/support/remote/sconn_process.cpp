#include "sconn_process.h"

#include "child_processes.h"
#include "file_helpers.h"
#include "test_support.h"

namespace remote_test {

bool SconnProcess::start(const QString& program, const QString& logFile,
                         const QProcessEnvironment& environment, const QString& bindAddress) {
    const QString listening = QStringLiteral("listening on %1 port ").arg(bindAddress);
    process_ = test_support::startLogged(
        program,
        {QStringLiteral("--bind"), bindAddress, QStringLiteral("--port"), QStringLiteral("0")},
        logFile, listening, environment);
    if (!process_)
        return false;
    const QString log = test_support::fileText(logFile);
    port_ = log.mid(log.lastIndexOf(listening) + listening.size())
                .section(QLatin1Char('\n'), 0, 0)
                .toUShort();
    if (port_ == 0)
        return test_support::fail(u"sconn named no port: "_qs + log);
    return true;
}

void SconnProcess::stop() {
    test_support::stop(process_);
}

} // namespace remote_test
