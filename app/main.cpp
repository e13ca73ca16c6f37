// The program start of the console and application server vevuvevod.
#include "console/untMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(os::programTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vevuvevod.png")));
    // A closed console only hides and lives on in the tray; only an explicit exit ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    TfrmMain frmMain;
    frmMain.show();
    frmMain.update();
    frmMain.repaint();
    return QApplication::exec();
}
