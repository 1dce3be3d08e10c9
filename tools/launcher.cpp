#include "tools/launcher.h"

#include <chrono>
#include <cstring>

#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/shared_block.h"
#include "tools/launch_request.h"
#include "tools/proxy_block.h"

namespace vmr::tools {
namespace {

constexpr const char* kLauncherSource = "LAUNCHER";
constexpr const char* kWordTooLongText =
    "The server name or the fourth word of the command line is longer than 63 characters; "
    "no server is handed to the console.";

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
  std::unique_ptr<platform::SharedBlock> block =
      platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyBlockSize);
  if (!block || block->size() < proxy::kProxyBlockSize) {
    platform::ShowMessageBox("Could Not Creat Shared Memory", "VMREXE", platform::kMbOk);
    return 1;
  }
  ProxyRequest request{};
  if (ParseLaunchCommandLine(command_line, &request) == LaunchParse::kWordTooLong) {
    // Refused, and said so: the console is not asked to add a server it never gets.
    std::memset(block->data(), 0, proxy::kProxyBlockSize);
    platform::ShowMessageBox(kWordTooLongText, kLauncherSource,
                             platform::kMbOk | platform::kMbIconError);
    return 1;
  }
  std::memcpy(block->data(), request.data(), request.size());

  platform::WindowHandle console = FindConsoleWindow();
  if (console == platform::kNoWindow &&
      platform::StartCommandLine(kConsoleProgram, platform::ShowMode::kNormal) == platform::kProcessOk) {
    // A console just started needs a moment before its window exists.
    platform::Clock& clock = platform::CurrentClock();
    const auto end = clock.Now() + std::chrono::milliseconds(kConsoleStartWaitMs);
    while ((console = FindConsoleWindow()) == platform::kNoWindow && clock.Now() < end) {
      clock.Sleep(std::chrono::milliseconds(kConsolePollMs));
    }
  }
  if (console == platform::kNoWindow || message == 0 ||
      platform::PostMessage(console, message, 0, 0) != platform::kWindowOk) {
    platform::ShowMessageBox("VMRDESK.EXE not found", kLauncherSource, platform::kMbOk);
    return 1;
  }
  return 0;
}

}  // namespace vmr::tools
