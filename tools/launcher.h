// The launcher: hands the running console a server to add. It writes the proxy
// request block from its command line (launch_request.h), finds the console's main
// window by its title (starting the console when none runs, and waiting a bounded
// time for its window) and posts it the add-server message.
//
// What a caller may rely on: Launch returns 0 once the message was posted, else 1
// after a message box that says why (a word over 63 characters is refused so, before
// any console is looked for). Waits go through the current clock.
#pragma once

#include <string>

#include "platform/window_endpoint.h"

namespace vmr::tools {

// How long a console the launcher started is given to show its window.
inline constexpr long kConsoleStartWaitMs = 5000;
inline constexpr long kConsolePollMs = 50;
inline constexpr const char* kConsoleProgram = "VMRDESK.EXE";

// The last listed window whose title begins with the console's title.
platform::WindowHandle FindConsoleWindow();

int Launch(const std::string& command_line);

}  // namespace vmr::tools
