// The command server as a process: start-up (client library, RPCShareMemory and its
// semaphore, the service directory's files, the TCONF transport), the serving loop
// under the service shell, and the shutdown. main() is only the glue. It registers
// with rpcbind as PortmapRegistration allows: while another command server on this
// host answers (another machine root, or this one started twice) it stands by, serves
// no call and leaves that one's registration alone, from its start to its end. A
// registration made by a user the machine root does not admit is removed and taken
// (as the superuser) or refused, never stood by for. It looks at the registration
// every few seconds and registers again when rpcbind lost it, or the holder has gone,
// saying so in its log.
#pragma once

#include <memory>
#include <string>

#include "rpc/server/command_server.h"
#include "rpc/server/console_table.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/server/service_link.h"
#include "rpc/server/service_main.h"
#include "rpc/server/tconf_service.h"
#include "rpc/wire/portmap_registration.h"

namespace vmr::rpc {

class CommandServerDaemon {
 public:
  CommandServerDaemon();
  ~CommandServerDaemon();

  // 0 when the server can serve (logged as information: "InitConfigServer DONE.");
  // otherwise the exit status: the low 16 bits of a
  // failed status (1 for a missing array service), or 1 when the transport cannot be
  // created, or rpcbind neither takes the registration nor names another holder (the
  // reason is written to standard error).
  int Start(bool portmapper = true);
  // Serves calls as the service "VMRRAIDManager RPC Command" until it is stopped;
  // 0, or the service shell's code when the process cannot run the service.
  // Shutdown() runs before the service's record says stopped (calling it again
  // afterwards does nothing).
  int Serve();
  // Removes the registration when it is still this one's, disconnects from the
  // service and releases the shared table.
  void Shutdown();

  CommandServer* commands() { return commands_.get(); }

 private:
  // Takes or stands by for the registration and checks it from then on; false when
  // rpcbind neither takes it nor names another holder.
  bool KeepRegistration();
  // Serves TCONF and owns the console table only while holding the registration.
  void ServeWhileHeld();
  void SayChange(PortmapRegistration::Change change, PortmapRegistration::State before);
  void SayStandingBy();

  std::unique_ptr<ServiceLink> link_;
  bool api_initialised_ = false;
  std::string service_directory_;  // where this root's programs find where it answers
  std::unique_ptr<ConsoleTable> consoles_;
  std::unique_ptr<CommandServer> commands_;
  std::unique_ptr<TconfService> transport_;
  std::unique_ptr<PortmapRegistration> registration_;
  RpcServerLoop loop_;
};

}  // namespace vmr::rpc
