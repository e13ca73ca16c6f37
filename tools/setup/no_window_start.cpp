// The setup program of a build without the desktop: no window to confirm in, so it installs as
// with /quiet.
#include "window_start.h"

#include <cstdio>

int runWindow(int argc, char** argv) {
    std::fputs("setup: built without a window: installing as with /quiet\n", stderr);
    return runQuietly(argc, argv);
}
