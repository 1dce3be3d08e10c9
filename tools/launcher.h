// The launcher: hands the running console a server to add. In its turn among the
// launchers (proxy_handover.h) it writes the proxy request block from its command
// line (launch_request.h), finds the console's main window by its title (starting the
// console when none runs, and waiting a bounded time for its window), posts it the
// add-server message and waits until the console has taken the request.
//
// What a caller may rely on: Launch returns 0 once the console has taken the request,
// else 1 after a message box that says why (a word over 63 characters is refused so,
// before any console is looked for); a request the console did not take is withdrawn,
// so it is never added later. Waits go through the current clock.
#pragma once

#include <string>

#include "platform/window_endpoint.h"

namespace vmr::tools {

// How long a console the launcher started is given to show its window (it maps its
// blocks and starts its relays first).
inline constexpr long kConsoleStartWaitMs = 30000;
// How long the console is given to take the request once it was posted: it serves its
// messages in turn, so this covers the server it is adding for the launcher before.
inline constexpr long kTakenWaitMs = 60000;
// While it waits, it looks this often whether the console's window is still there.
inline constexpr long kTakenPollMs = 200;
// How long a launcher waits for the launchers before it to finish.
inline constexpr long kTurnWaitMs = 120000;
inline constexpr long kConsolePollMs = 50;
inline constexpr const char* kConsoleProgram = "VMRDESK.EXE";

// The last listed window whose title begins with the console's title.
platform::WindowHandle FindConsoleWindow();

int Launch(const std::string& command_line);

}  // namespace vmr::tools
