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
#include "platform/program_arguments.h"
#include "platform/program_help.h"

namespace {

constexpr const char* kUsage =
    "usage: cmdrelay\n"
    "The command relay of a management station, started hidden by vmrdesk: its window\n"
    "\"CORVANE VMR RPC Client Command Module\" takes the API library's requests and makes the\n"
    "matching TCONF calls (RPC program 300503) on each managed server's cmdserver, found\n"
    "through that server's rpcbind. Its close message or SIGTERM ends it.\n"
    "Needs: the console's machine root; cmdserver running on every server it is to reach.";

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (vmr::platform::RefuseArguments(argc, argv, "cmdrelay", kUsage)) return vmr::platform::kBadArgumentsStatus;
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
