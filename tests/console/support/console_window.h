// Shared by the console window's tests: the window on a console core of its own, for the program
// in a test system's folder; its creation runs the startup sequence. GUI thread only.
#pragma once

#include "console/core/console_core.h"
#include "console/widgets/untMain.h"

struct ConsoleWindow {
    explicit ConsoleWindow(const QString& programFolder)
        : core(programFolder)
        , window(core) {}

    ConsoleCore core;
    TfrmMain window;
};
