// The event sender as a process: connects to the array service, opens the command
// server's RPCShareMemory and semaphore, registers for the service's events (from
// the newest one on, after first sending what the consoles missed while no sender
// ran: event_catch_up.h) and fans each one out to the active consoles; the service
// shell's worker does nothing else. main() is only the glue.
#pragma once

#include <memory>

#include "rpc/server/console_table.h"
#include "rpc/server/event_sender.h"
#include "rpc/server/service_main.h"

namespace vmr::rpc {

class EventSenderDaemon {
 public:
  EventSenderDaemon() = default;
  ~EventSenderDaemon();

  // Start() when a stop was asked for while it waited: the process ends with 0.
  static constexpr int kStopped = -1;

  // 0, or 1 after writing why the start failed to standard output, or kStopped.
  int Start();
  // Runs as the service "VMRRAIDManager RPC Event" until it is stopped; 0, or the
  // service shell's code when the process cannot run the service.
  // Shutdown() runs before the service's record says stopped (calling it again
  // afterwards does nothing).
  int Serve();
  // Stops the event thread, releases the table and disconnects.
  void Shutdown();

 private:
  bool api_initialised_ = false;
  bool registered_ = false;
  std::unique_ptr<ConsoleTable> consoles_;
  std::unique_ptr<EventSender> sender_;
};

}  // namespace vmr::rpc
