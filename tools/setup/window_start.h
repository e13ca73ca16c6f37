// How the setup program starts: quietly, or with its window where the build has one. Main thread.
#pragma once

// Installs with the stored sa password, failures on standard error; 0 when installed, else 1.
int runQuietly(int argc, char** argv);

// Shows the setup window until the user closes it; 0 when the engine was installed, else 1. A build
// without the desktop has no window and installs as runQuietly does, saying so on standard error.
int runWindow(int argc, char** argv);
