// The console without a window, shared by both front ends. Main thread.
#pragma once

class ConsoleCore;

namespace app {

// Runs the console without a window until the program ends; returns the exit code.
int runHeadlessConsole(ConsoleCore& console);

} // namespace app
