// cmdrelay: the command relay of a management station. Its hidden window takes the
// API library's requests in the shared RelayCommandBlock and makes the matching
// TCONF calls (program 300503, version 1, TCP) on the command server of each managed
// server, one RPC client per server. Started hidden by the console; its close
// message, SIGTERM or the end of the console ends it.
#include <cstdio>

#include "rpc/station/command_relay.h"
#include "rpc/station/command_relay_window.h"
#include "rpc/station/relay_loop.h"
#include "rpc/station/relay_program.h"

int main() {
  using namespace vmr::rpc;
  const int stop_fd = RelayStopSignals();
  // A relay lives only as long as its console.
  if (!EndWithParent()) return 0;
  CommandRelay relay;
  RelayLoop loop;
  auto window = CommandRelayWindow::Create(&relay, &loop);
  if (!window) {
    std::fputs("cmdrelay: the relay's window could not be created\n", stderr);
    return 1;
  }
  return loop.Run(window->endpoint(), stop_fd) ? 0 : 1;
}
