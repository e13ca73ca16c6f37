// The front end of the build without the desktop: the console never has a window, even where the
// start asks for one.
#include "console/core/qt_chinese.h"
#include "front_end.h"
#include "headless_console.h"
#include "start_options.h"

#include <cstdio>

namespace app {

std::unique_ptr<QCoreApplication> createApplication(int& argc, char* argv[]) {
    if (windowRequested(argc, argv))
        std::fputs("vevuvevod: built without the desktop: the console runs without a window, its "
                   "messages on standard error\n",
                   stderr);
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    useQtSimplifiedChineseTexts();
    return application;
}

int runConsoleFrontEnd(ConsoleCore& console) {
    return runHeadlessConsole(console);
}

} // namespace app
