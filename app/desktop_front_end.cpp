// The front end of the build with the desktop: the console window, or none where the start asks
// for none.
#include "console/core/qt_chinese.h"
#include "console/widgets/chinese_font.h"
#include "console/widgets/untMain.h"
#include "front_end.h"
#include "headless_console.h"
#include "start_options.h"

#include <QApplication>
#include <QIcon>

namespace app {

std::unique_ptr<QCoreApplication> createApplication(int& argc, char* argv[]) {
    if (runsHeadless(argc, argv)) {
        auto application = std::make_unique<QCoreApplication>(argc, argv);
        useQtSimplifiedChineseTexts();
        return application;
    }
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vevuvevod.png")));
    // A closed console only hides and lives on in the tray; only an explicit exit ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    preferSimplifiedChineseForms();
    useQtSimplifiedChineseTexts();
    return application;
}

int runConsoleFrontEnd(ConsoleCore& console) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return runHeadlessConsole(console);
    TfrmMain frmMain(console);
    frmMain.show();
    frmMain.update();
    frmMain.repaint();
    return QCoreApplication::exec();
}

} // namespace app
