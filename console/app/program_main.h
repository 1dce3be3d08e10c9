// The common body of vmrdesk and vmrlocal: the data folder, the session and the main
// window, and the Qt loop.
#pragma once

#include "console/app/console_session.h"
#include "console/core/sessions/remote_start.h"

namespace vmr::console::ui {

// Runs the console; answers the program's exit status.
int RunConsole(int argc, char** argv, ConsoleBuild build, RemoteStartPorts& remote);

}  // namespace vmr::console::ui
