#include "tools/launcher.h"

#include <chrono>
#include <cstring>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/process.h"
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
    "The proxy request block stays locked by another process; no server is handed to the console.";
constexpr const char* kNotTakenText =
    "The console did not take the request; no server is handed to it.";
constexpr const char* kConsoleEndedText =
    "The console ended before it took the request; no server is handed to it.";

void Say(const char* text) {
  platform::ShowMessageBox(text, kLauncherSource, platform::kMbOk | platform::kMbIconError);
}

// Waits for the window of the console this launcher started; stops early when that
// console ended (one that found another console's window hands over to it).
platform::WindowHandle WaitForStartedConsole(pid_t started) {
  platform::Clock& clock = platform::CurrentClock();
  const auto end = clock.Now() + std::chrono::milliseconds(kConsoleStartWaitMs);
  platform::WindowHandle console = platform::kNoWindow;
  bool ended = false;
  while ((console = FindConsoleWindow()) == platform::kNoWindow && !ended && clock.Now() < end) {
    clock.Sleep(std::chrono::milliseconds(kConsolePollMs));
    ended = started > 0 && platform::WaitProcess(started, 0) == WaitResult::kSignaled;
  }
  return console != platform::kNoWindow ? console : FindConsoleWindow();
}

// Waits for the console to take the request; kTimedOut also when its window went.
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
    if (clock.Now() >= end) return WaitResult::kTimedOut;
  }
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
  const uint32_t message = platform::RegisterWindowMessage(proxy::kAddServerMessage);
  std::unique_ptr<ProxyHandover> handover = ProxyHandover::Open();
  if (!handover) {
    platform::ShowMessageBox("Could Not Creat Shared Memory", "VMREXE", platform::kMbOk);
    return 1;
  }
  ProxyRequest request{};
  if (ParseLaunchCommandLine(command_line, &request) == LaunchParse::kWordTooLong) {
    // Refused, and said so: the console is not asked to add a server it never gets.
    Say(kWordTooLongText);
    return 1;
  }
  // One launcher at a time: the block holds one request, and the next is written only
  // once the console has taken this one (or it was withdrawn).
  const WaitResult turn = handover->TakeTurn(kTurnWaitMs);
  if (turn != WaitResult::kSignaled && turn != WaitResult::kAbandoned) {
    Say(kNoTurnText);
    return 1;
  }
  if (!handover->Put(request)) {
    Say(kBlockLockedText);
    return 1;
  }

  platform::WindowHandle console = FindConsoleWindow();
  pid_t started = 0;
  if (console == platform::kNoWindow &&
      platform::StartCommandLine(kConsoleProgram, platform::ShowMode::kNormal, &started) == platform::kProcessOk) {
    // A console just started needs a moment before its window exists.
    console = WaitForStartedConsole(started);
  }
  if (console == platform::kNoWindow || message == 0 ||
      platform::PostMessage(console, message, 0, 0) != platform::kWindowOk) {
    handover->Withdraw();
    platform::ShowMessageBox("VMRDESK.EXE not found", kLauncherSource, platform::kMbOk);
    return 1;
  }
  bool window_gone = false;
  if (WaitTaken(*handover, console, &window_gone) == WaitResult::kSignaled) return 0;
  // Not taken in time: withdrawn, so that it is never added after this launcher said
  // it was not; the console may have taken it in the meantime after all.
  if (!handover->Withdraw() && handover->WaitTaken(0) == WaitResult::kSignaled) return 0;
  Say(window_gone ? kConsoleEndedText : kNotTakenText);
  return 1;
}

}  // namespace vmr::tools
