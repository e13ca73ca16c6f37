#include "headless_console.h"

#include "console/core/console_core.h"
#include "console/core/headless_view.h"

#include <QCoreApplication>

namespace app {

int runHeadlessConsole(ConsoleCore& console) {
    console::HeadlessView view;
    console.attach(view);
    console.start();
    return QCoreApplication::exec();
}

} // namespace app
