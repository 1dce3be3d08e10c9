// evtsender: the event sender. Pushes every event of the array-management service
// to each console that the command server lists as active, by TEV (program 300504,
// version 1, TCP) to the console's event relay. Needs the command server's table (it
// waits for it a while, so the two may start together in either order).
// Runs in the foreground as the service "VMRRAIDManager RPC Event"; SIGTERM stops it.
#include <cstdio>
#include <csignal>

#include "platform/service_shell.h"
#include "platform/stop_request.h"
#include "platform/program_arguments.h"
#include "platform/program_help.h"
#include "rpc/server/event_sender_daemon.h"
#include "rpc/server/service_main.h"

namespace {

constexpr const char* kUsage =
    "usage: evtsender\n"
    "The event sender of a managed server: pushes every event of the array service to each\n"
    "console that the command server lists as active, by TEV (RPC program 300504, version 1,\n"
    "TCP) to the console's event relay. Runs in the foreground as the service\n"
    "\"VMRRAIDManager RPC Event\"; SIGTERM, SIGINT or SIGHUP stops it.\n"
    "Needs: a running arraysvc and cmdserver on the same machine root (it waits up to\n"
    "20 s for each).";

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (vmr::platform::RefuseArguments(argc, argv, "evtsender", kUsage)) return vmr::platform::kBadArgumentsStatus;
  using namespace vmr::rpc;
  vmr::platform::ServiceShell::BlockControlSignals();
  std::signal(SIGPIPE, SIG_IGN);  // a relay that hangs up must not end the sender
  EventSenderDaemon daemon;
  int status = 0;
  {
    // Until the service shell takes the stop signals, they end the start's waits.
    vmr::platform::StopAwareClock stoppable;
    status = daemon.Start();
  }
  if (status != 0 || vmr::platform::StopRequested()) {
    daemon.Shutdown();
    // A stop while waiting is no failure.
    const bool stopped = status == EventSenderDaemon::kStopped || vmr::platform::StopRequested();
    return stopped ? 0 : status;
  }
  const int served = daemon.Serve();
  if (served != 0) {
    std::fprintf(stderr, "evtsender: cannot run the service (%d)\n", served);
  }
  daemon.Shutdown();
  return served == 0 ? 0 : 1;
}
