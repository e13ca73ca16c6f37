// What "vevuvevod --help" tells: the server's switches. Main thread.
#pragma once

#include "os/program_manners.h"

namespace app {

constexpr os::ProgramUsage kUsage{
    "vevuvevod",
    R"(Usage: vevuvevod [-regserver | -unregserver | -embedding | -automation] [--headless | --service | --setup]
The HR application server with its console. Without a switch it registers the class
Halvex_Server.HalvexServer, offers it to clients, starts the engine and the socket server and
shows the console window. Without a display the console runs without a window: its log and its
messages go to standard error. A build without the desktop never shows the window.
  -regserver            register the class and end; exit code 1 when that fails
  -unregserver          unregister the class and end; exit code 1 when that fails
  -embedding            started for a client: end when the last client leaves
  -automation           the same as -embedding
  --headless            no window even where there is a display
  --service             run as this machine's service (the systemd unit): no window; a program
                        folder never set up is set up as with --setup first, and when that
                        fails the program ends with exit code 78; no start at desktop logon
  --setup               set up without anyone at the console: install the engine from the
                        archive beside the program (its setup program quiet, with the sa
                        password of install.ini's EngineAdminPassword) and initialise the
                        database from the seed backup; exit code 0 once the database serves.
                        Both (and a start with SocketTls on) also make the server's own TLS
                        certificate when install.ini names none and there is none yet
The switches may also begin with "/" and are read in any case.
)"};

} // namespace app
