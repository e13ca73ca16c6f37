// The program start of the console and application server vevuvevod.
#include "appserver/Halvex_Server_TLB.h"
#include "appserver/console_gate.h"
#include "appserver/halvex_class.h"
#include "appserver/untRDM.h"
#include "console/untMain.h"
#include "program_usage.h"
#include "remote/com_server.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// An instance whose creation failed is still served; the error shows in a box that blocks no one.
void showCreationFailures(remote::ClassFactory* factory, QWidget* window) {
    if (!factory)
        return;
    QObject::connect(factory, &remote::ClassFactory::creationFailed, window,
                     [window](const QString& message) {
                         auto* box = new QMessageBox(QMessageBox::Critical, os::programTitle(),
                                                     message, QMessageBox::Ok, window);
                         box->setAttribute(Qt::WA_DeleteOnClose);
                         box->setModal(false);
                         box->show();
                     });
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = os::answerHelpOrVersion(app::kUsage, argc, argv))
        return *answered;
    QApplication application(argc, argv);
    QApplication::setApplicationName(os::programTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vevuvevod.png")));
    // A closed console only hides and lives on in the tray; only an explicit exit ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    // The COM server start-up comes first: registration, the switches, the class factory.
    appserver::ConsoleGate console;
    auto com = std::make_unique<remote::ComServer>(
        Halvex_Server_TLB::typeLibrary(), appserver::halvexServerRegistration(), [&console] {
            return std::make_unique<appserver::THalvexServer>(console.wait(), Config());
        });
    const remote::StartOutcome started = com->start(QApplication::arguments());
    if (started.reportAndEnd())
        return started.exitCode;

    TfrmMain frmMain;
    console.open(frmMain.state());
    showCreationFailures(com->factory(), &frmMain);
    frmMain.show();
    frmMain.update();
    frmMain.repaint();
    const int exitCode = QApplication::exec();
    // The instances end before the console state they report to.
    com.reset();
    return exitCode;
}
