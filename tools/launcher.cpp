#include "tools/launcher.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/stop_request.h"
#include "tools/launch_request.h"
#include "tools/proxy_block.h"
#include "tools/proxy_handover.h"

namespace vmr::tools {
namespace {

using platform::WaitResult;

constexpr const char* kLauncherSource = "LAUNCHER";
constexpr const char* kWordTooLongText =
    "The server name or the fourth word of the command line is longer than 63 characters; "
    "no server is handed to the console.";
constexpr const char* kNoTurnText =
    "Other launchers are still handing the console their servers; this one gave up waiting "
    "for its turn, and no server is handed to the console.";
constexpr const char* kBlockLockedText =
    "The proxy request block cannot be mapped or stays locked by another process; no server "
    "is handed to the console.";
constexpr const char* kNotTakenText =
    "The console did not take the request; no server is handed to it.";
constexpr const char* kConsoleEndedText =
    "The console ended before it took the request; no server is handed to it.";
constexpr const char* kConsoleEndedUnansweredText =
    "The console took the request but ended before it said whether it added the server.";
constexpr const char* kNotAnsweredText =
    "The console took the request but did not say within 2 minutes whether it added the server.";
constexpr const char* kNoReasonText = "The console did not add the server.";

void Say(const std::string& text) {
  platform::ShowMessageBox(text, kLauncherSource, platform::kMbOk | platform::kMbIconError);
}

// Why the console this launcher started gives no window; empty when it still runs.
std::string StartedConsoleEnded(pid_t started) {
  int status = -1;
  if (started <= 0 || platform::WaitProcess(started, 0, &status) != WaitResult::kSignaled) return {};
  return "The console vmrdesk was started but ended with status " + std::to_string(status) +
         " before its window opened (it says why above: a display it cannot open, for one); no "
         "server is handed to it.";
}

// Waits for the window of the console this launcher started; stops early when that
// console ended (one that found another console's window hands over to it) and on
// a stop signal.
platform::WindowHandle WaitForStartedConsole(pid_t started, std::string* ended) {
  platform::Clock& clock = platform::CurrentClock();
  const auto end = clock.Now() + std::chrono::milliseconds(kConsoleStartWaitMs);
  platform::WindowHandle console = platform::kNoWindow;
  while ((console = FindConsoleWindow()) == platform::kNoWindow && ended->empty() &&
         !platform::StopRequested() && clock.Now() < end) {
    clock.Sleep(std::chrono::milliseconds(kConsolePollMs));
    *ended = StartedConsoleEnded(started);
  }
  return console != platform::kNoWindow ? console : FindConsoleWindow();
}

// Waits for this launcher's turn, a slice at a time so that a stop ends the wait.
WaitResult TakeTurn(ProxyHandover& handover) {
  platform::Clock& clock = platform::CurrentClock();
  const auto end = clock.Now() + std::chrono::milliseconds(kTurnWaitMs);
  for (;;) {
    const WaitResult turn = handover.TakeTurn(kTakenPollMs);
    if (turn != WaitResult::kTimedOut || platform::StopRequested() || clock.Now() >= end) return turn;
  }
}

// Waits for the console to take the request; kTimedOut also when its window went or a
// stop came.
WaitResult WaitTaken(ProxyHandover& handover, platform::WindowHandle console, bool* window_gone) {
  platform::Clock& clock = platform::CurrentClock();
  const auto end = clock.Now() + std::chrono::milliseconds(kTakenWaitMs);
  for (;;) {
    const WaitResult taken = handover.WaitTaken(kTakenPollMs);
    if (taken != WaitResult::kTimedOut) return taken;
    if (!platform::IsWindow(console)) {
      // A last look: it may have taken the request just before it ended.
      *window_gone = true;
      return handover.WaitTaken(0);
    }
    if (platform::StopRequested() || clock.Now() >= end) return WaitResult::kTimedOut;
  }
}

// Waits for the console to say whether it added the server of the request it took.
int WaitAnswered(ProxyHandover& handover, platform::WindowHandle console) {
  platform::Clock& clock = platform::CurrentClock();
  const auto end = clock.Now() + std::chrono::milliseconds(kAnsweredWaitMs);
  for (;;) {
    std::string reason;
    const uint32_t outcome = handover.Outcome(&reason);
    if (outcome == proxy::kOutcomeAdded) return kLaunchAdded;
    if (outcome != proxy::kOutcomePending) {
      Say(reason.empty() ? kNoReasonText : reason);
      return kLaunchFailed;
    }
    if (platform::StopRequested()) return kLaunchStopped;
    if (!platform::IsWindow(console)) {
      // A last look: it may have answered just before it ended.
      if (handover.Outcome(&reason) == proxy::kOutcomeAdded) return kLaunchAdded;
      Say(kConsoleEndedUnansweredText);
      return kLaunchFailed;
    }
    if (clock.Now() >= end) {
      Say(kNotAnsweredText);
      return kLaunchFailed;
    }
    // A real pause (short under a test clock), so that the console gets to answer.
    std::this_thread::sleep_for(clock.RealWait(std::chrono::milliseconds(kTakenPollMs)));
  }
}

// A request that was not taken is withdrawn; where no console is left to hold the
// block, its name goes too, so nothing of this launcher stays under the machine root.
void Withdraw(ProxyHandover& handover) {
  handover.Withdraw();
  if (FindConsoleWindow() == platform::kNoWindow) handover.RemoveBlock();
}

}  // namespace

platform::WindowHandle FindConsoleWindow() {
  platform::WindowHandle found = platform::kNoWindow;
  const size_t prefix = std::strlen(proxy::kConsoleTitle);
  for (const auto& window : platform::ListWindows()) {
    if (window.title.compare(0, prefix, proxy::kConsoleTitle) == 0 &&
        window.title.size() >= prefix) {
      found = window.handle;
    }
  }
  return found;
}

int Launch(const std::string& command_line) {
  ProxyRequest request{};
  switch (ParseLaunchCommandLine(command_line, &request)) {
    case LaunchParse::kWordTooLong:
      // Refused, and said so: the console is not asked to add a server it never gets.
      Say(kWordTooLongText);
      return kLaunchBadArguments;
    case LaunchParse::kNoRequest:
      return kLaunchBadArguments;
    case LaunchParse::kServer:
      break;
  }
  const uint32_t message = platform::RegisterWindowMessage(proxy::kAddServerMessage);
  std::unique_ptr<ProxyHandover> handover = ProxyHandover::Open();
  if (!handover) {
    platform::ShowMessageBox("Could Not Creat Shared Memory", "VMREXE", platform::kMbOk);
    return kLaunchFailed;
  }
  // One launcher at a time: the block holds one request, and the next is written only
  // once the console has taken this one (or it was withdrawn).
  const WaitResult turn = TakeTurn(*handover);
  if (turn != WaitResult::kSignaled && turn != WaitResult::kAbandoned) {
    if (platform::StopRequested()) return kLaunchStopped;
    Say(kNoTurnText);
    return kLaunchFailed;
  }
  if (platform::StopRequested()) return kLaunchStopped;
  if (!handover->Put(request)) {
    Say(kBlockLockedText);
    return kLaunchFailed;
  }

  platform::WindowHandle console = FindConsoleWindow();
  pid_t started = 0;
  int start = platform::kProcessOk;
  std::string ended;
  if (console == platform::kNoWindow) {
    start = platform::StartCommandLine(kConsoleProgram, platform::ShowMode::kNormal, &started);
    // A console just started needs a moment before its window exists.
    if (start == platform::kProcessOk) console = WaitForStartedConsole(started, &ended);
  }
  if (platform::StopRequested()) {
    Withdraw(*handover);
    return kLaunchStopped;
  }
  if (console == platform::kNoWindow || message == 0 ||
      platform::PostMessage(console, message, 0, 0) != platform::kWindowOk) {
    Withdraw(*handover);
    if (!ended.empty()) {
      Say(ended);
    } else if (start == platform::kProcessOk && started > 0) {
      Say("The console vmrdesk was started but showed no window within " +
          std::to_string(kConsoleStartWaitMs / 1000) + " s; no server is handed to it.");
    } else if (start != platform::kProcessNotFound && start != platform::kProcessOk) {
      Say("The console vmrdesk was found but could not be started; no server is handed to it.");
    } else {
      platform::ShowMessageBox("VMRDESK.EXE not found", kLauncherSource, platform::kMbOk);
    }
    return kLaunchFailed;
  }
  bool window_gone = false;
  if (WaitTaken(*handover, console, &window_gone) != WaitResult::kSignaled) {
    // Not taken in time: withdrawn, so that it is never added after this launcher said
    // it was not; the console may have taken it in the meantime after all.
    if (handover->Withdraw() || handover->WaitTaken(0) != WaitResult::kSignaled) {
      if (FindConsoleWindow() == platform::kNoWindow) handover->RemoveBlock();
      if (platform::StopRequested()) return kLaunchStopped;
      Say(window_gone ? kConsoleEndedText : kNotTakenText);
      return kLaunchFailed;
    }
  }
  return WaitAnswered(*handover, console);
}

}  // namespace vmr::tools
