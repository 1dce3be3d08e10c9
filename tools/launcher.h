// The launcher: hands the running console a server to add. In its turn among the
// launchers (proxy_handover.h) it writes the proxy request block from its command
// line (launch_request.h), finds the console's main window by its title (starting the
// console when none runs, and waiting a bounded time for its window), posts it the
// add-server message, waits until the console has taken the request and then until
// it says whether it added the server.
//
// What a caller may rely on: Launch returns kLaunchAdded once the console has added
// the server (or had it listed already); kLaunchFailed after a message box that says
// why (the console's own reason for a server it could not add); kLaunchBadArguments
// for a command line that names no TCP/IP server (a word over 63 characters is said
// so), before any console is looked for or started; kLaunchStopped when a stop signal
// came (StopRequested) before the console answered. A request the console did not
// take is withdrawn, so it is never added later, and where no console is left the
// block's name is removed. Waits go through the current clock.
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
// How long the console is given, once it took the request, to add the server: it
// reaches the server first, which may take the RPC connection's time-outs.
inline constexpr long kAnsweredWaitMs = 120000;
// How long a launcher waits for the launchers before it to finish.
inline constexpr long kTurnWaitMs = 120000;
inline constexpr long kConsolePollMs = 50;
inline constexpr const char* kConsoleProgram = "VMRDESK.EXE";

// The last listed window whose title begins with the console's title.
platform::WindowHandle FindConsoleWindow();

inline constexpr int kLaunchAdded = 0;
inline constexpr int kLaunchFailed = 1;
inline constexpr int kLaunchBadArguments = 2;
inline constexpr int kLaunchStopped = -1;

int Launch(const std::string& command_line);

}  // namespace vmr::tools
