// The console's front end, chosen before the application object exists: the console window, or
// the console without one, its messages on standard error. A build without the desktop has only
// the second (headless_front_end.cpp). Main thread.
#pragma once

#include <QCoreApplication>
#include <memory>

class ConsoleCore;

namespace app {

// The application object: one for the console window where the start asks for a window
// (runsHeadless) and the build has one, else one without a window.
std::unique_ptr<QCoreApplication> createApplication(int& argc, char* argv[]);

// Runs the console until the program ends, on its window when the application object is one for
// it, else without; returns the exit code.
int runConsoleFrontEnd(ConsoleCore& console);

} // namespace app
