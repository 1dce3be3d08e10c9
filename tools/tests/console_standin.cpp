// Stands in for the console in the launcher's tests: shows a main window with the
// console's title, takes the add-server message and the request from the proxy block
// as the console does, appends the request (130 bytes as hex, one line per message)
// to the file named by its argument, answers that it added the server, and ends once
// it had one, or after ten seconds without.
#include <chrono>
#include <cstdio>
#include <fstream>

#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "tools/proxy_block.h"
#include "tools/proxy_handover.h"

using namespace vmr;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const uint32_t add_server = platform::RegisterWindowMessage(proxy::kAddServerMessage);
  int received = 0;
  auto window = platform::WindowEndpoint::Create(
      "VMRConsoleStandIn", proxy::kConsoleTitle, [&](const platform::WindowMessage& m) -> int64_t {
        if (m.message != add_server || m.wparam != 0 || m.lparam != 0) return 0;
        std::string hex;
        auto block = platform::SharedBlock::Open(proxy::kProxyBlockName);
        uint32_t id = 0;
        if (const auto request = block ? tools::TakeProxyRequest(*block, &id) : std::nullopt) {
          for (uint8_t b : *request) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", b);
            hex += byte;
          }
          tools::AnswerProxyRequest(*block, id, proxy::kOutcomeAdded, "");
        }
        std::ofstream(argv[1], std::ios::app) << hex << "\n";
        ++received;
        return 0;
      });
  if (!window) return 3;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received == 0 && std::chrono::steady_clock::now() < end) {
    if (window->Wait(100) == platform::WaitResult::kSignaled) {
      while (window->DispatchOne()) {
      }
    }
  }
  return received == 1 ? 0 : 1;
}
