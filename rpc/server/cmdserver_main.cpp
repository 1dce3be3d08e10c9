// cmdserver: the command server. Serves TCONF (program 300503, version 1, TCP,
// registered with rpcbind) for the consoles that manage this server, passes their
// requests to the array-management service, and keeps the table of active consoles
// in RPCShareMemory for the event sender. Runs in the foreground as the service
// "VMRRAIDManager RPC Command"; SIGTERM stops it, SIGUSR1 and SIGUSR2 pause and
// continue it.
#include <cstdio>
#include <csignal>

#include "platform/service_shell.h"
#include "platform/stop_request.h"
#include "platform/program_arguments.h"
#include "platform/program_help.h"
#include "rpc/server/command_server_daemon.h"
#include "rpc/server/service_main.h"

namespace {

constexpr const char* kUsage =
    "usage: cmdserver\n"
    "The command server of a managed server: serves TCONF (RPC program 300503, version 1,\n"
    "TCP, registered with rpcbind) for the consoles that manage this machine and passes\n"
    "their requests to the array service. Runs in the foreground as the service\n"
    "\"VMRRAIDManager RPC Command\"; SIGTERM, SIGINT or SIGHUP stops it (also while it\n"
    "waits), SIGUSR1 and SIGUSR2 pause and continue it.\n"
    "Needs: a running arraysvc on the same machine root (it waits up to 20 s for one) and the\n"
    "system's rpcbind; the access password is set with vmrpassword. evtsender needs it running.";

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (vmr::platform::RefuseArguments(argc, argv, "cmdserver", kUsage)) return vmr::platform::kBadArgumentsStatus;
  using namespace vmr::rpc;
  vmr::platform::ServiceShell::BlockControlSignals();
  std::signal(SIGPIPE, SIG_IGN);  // a console that hangs up must not end the server
  CommandServerDaemon daemon;
  int status = 0;
  {
    // Until the service shell takes the stop signals, they end the start's waits.
    vmr::platform::StopAwareClock stoppable;
    status = daemon.Start();
  }
  if (status != 0 || vmr::platform::StopRequested()) {
    daemon.Shutdown();
    return vmr::platform::StopRequested() ? 0 : status;  // a stop is no failure
  }
  const int served = daemon.Serve();
  if (served != 0) {
    std::fprintf(stderr, "cmdserver: cannot run the service (%d)\n", served);
  }
  daemon.Shutdown();
  return served == 0 ? 0 : 1;
}
