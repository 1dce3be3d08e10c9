// evtsender: the event sender. Pushes every event of the array-management service
// to each console that the command server lists as active, by TEV (program 300504,
// version 1, TCP) to the console's event relay. Needs the command server running.
// Runs in the foreground; SIGTERM stops it.
#include "rpc/event_sender_daemon.h"
#include "rpc/service_shell.h"

int main() {
  using namespace vmr::rpc;
  ServiceShell::BlockControlSignals();
  ServiceShell shell(kEventServiceName);
  EventSenderDaemon daemon;
  if (int status = daemon.Start()) {
    daemon.Shutdown();
    return status;
  }
  daemon.Serve(shell);
  daemon.Shutdown();
  return 0;
}
