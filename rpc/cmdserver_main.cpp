// cmdserver: the command server. Serves TCONF (program 300503, version 1, TCP,
// registered with rpcbind) for the consoles that manage this server, passes their
// requests to the array-management service, and keeps the table of active consoles
// in RPCShareMemory for the event sender. Runs in the foreground; SIGTERM stops it.
#include <cerrno>

#include "rpc/command_server_daemon.h"
#include "rpc/service_shell.h"

int main() {
  using namespace vmr::rpc;
  ServiceShell::BlockControlSignals();
  ServiceShell shell(kCommandServiceName);
  CommandServerDaemon daemon;
  if (int status = daemon.Start()) {
    daemon.Shutdown();
    return status;
  }
  errno = 0;  // no failure behind this entry: the writer then says there is none
  shell.Error("InitConfigServer DONE.");
  daemon.Serve(shell);
  daemon.Shutdown();
  return 0;
}
