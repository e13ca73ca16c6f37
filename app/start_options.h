// How the program starts its front end, decided before the application object exists. Main thread.
#pragma once

// True when the switch --setup asks for the unattended setup (also -setup, /setup, any case).
bool setupRequested(int argc, char* argv[]);

// True when the switch --service asks to run as the machine's service.
bool serviceRequested(int argc, char* argv[]);

// True when the start asks for the console window: no switch --headless, --service or --setup,
// and a display named (DISPLAY or WAYLAND_DISPLAY, QT_QPA_PLATFORM not offscreen or minimal),
// whether it can be reached or not.
bool windowRequested(int argc, char* argv[]);

// True when the console runs without a window: the switch --headless, --service or --setup, or no
// display to show one on: neither DISPLAY nor WAYLAND_DISPLAY is set, QT_QPA_PLATFORM names a
// platform that shows nothing (offscreen, minimal), or the display named cannot be reached
// (unreachableDisplay), which is said on standard error.
bool runsHeadless(int argc, char* argv[]);
