#include "window_start.h"

#include "engine/instance.h"
#include "setup_settings.h"
#include "setup_window.h"

#include <QApplication>

int runWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    const WindowSetup setup = windowSetup();
    SetupWindow window(engine::kDefaultInstance, setup.asksPassword, setup.install);
    window.show();
    app.exec();
    return window.installed() ? 0 : 1;
}
