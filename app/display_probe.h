// Whether the display that the environment names can be reached, asked before Qt opens it (Qt
// ends the program when it cannot). Main thread, before the application object exists.
#pragma once

#include <QString>

// The display named in the environment that accepts no connection, as "DISPLAY=:5" or
// "WAYLAND_DISPLAY=wayland-0"; empty when the named display answers, or none is named. An X
// display is asked at its local socket or, on another host, its TCP port (at most 3 seconds); a
// Wayland display by its socket in XDG_RUNTIME_DIR.
QString unreachableDisplay();
