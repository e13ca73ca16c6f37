// Test support: the application server without its window. Runs THalvexServer as the real
// program does (switches, registration, class factory) with a console state of its own, and
// appends what the console would show to console.log in the folder HALVEX_PROGRAM_FOLDER (which
// also holds quillan.ini): "label <text> count <n>" and "log <line>", and its process id to pids.
// With HALVEX_CONSOLE_LOG=off (benchmarks) the console's changes go nowhere, as a window's label
// updates would happen on the window's thread and not in the sessions.
#include "appserver/Halvex_Server_TLB.h"
#include "appserver/console_report.h"
#include "appserver/halvex_class.h"
#include "appserver/untRDM.h"
#include "os/thread_annotations.h"
#include "remote/com_server.h"
#include "state/console_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

QString programFolder() {
    return qEnvironmentVariable("HALVEX_PROGRAM_FOLDER");
}

void appendLine(const QString& file, const QString& line) {
    static os::Mutex lock;
    const os::MutexLocker locker(lock);
    QFile out(QDir(programFolder()).filePath(file));
    if (out.open(QIODevice::Append))
        out.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    ConsoleState console;
    if (qEnvironmentVariable("HALVEX_CONSOLE_LOG") != u"off") {
        QObject::connect(
            &console, &ConsoleState::databaseLabelChanged, &console,
            [&console](const QString& text) {
                appendLine(
                    QStringLiteral("console.log"),
                    QStringLiteral("label %1 count %2").arg(text, console.connectionCount()));
            },
            Qt::DirectConnection);
        QObject::connect(
            &console, &ConsoleState::logLineAppended, &console,
            [](const QString& line) {
                appendLine(QStringLiteral("console.log"), u"log "_qs + line);
            },
            Qt::DirectConnection);
    }
    appserver::ConsoleReport report(console);
    remote::ComServer server(
        Halvex_Server_TLB::typeLibrary(), appserver::halvexServerRegistration(), [&report] {
            return std::make_unique<appserver::THalvexServer>(
                report, Config(programFolder(), os::InstallSettings(), os::DataProtection()));
        });
    const remote::StartOutcome outcome = server.start(QCoreApplication::arguments());
    if (outcome.reportAndEnd())
        return outcome.exitCode;
    appendLine(QStringLiteral("pids"), QString::number(QCoreApplication::applicationPid()));
    std::fprintf(stderr, "ready\n");
    std::fflush(stderr);
    return QCoreApplication::exec();
}
