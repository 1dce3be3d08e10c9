// The extension agent's calls on a thread of their own, for a host whose own thread
// must never wait long on the agent: snmpd, with the agent inside it, serves every
// other MIB and every manager on that one thread. The agent may wait on the array
// service for as long as the client library's reply budget (minutes, when the service
// is stopped); the host waits for an answer at most its budget, and while a call
// overruns, each further query is answered with an error at once.
//
// Traps are collected on the worker too: CollectTraps() asks for them without
// waiting, and ready_fd() becomes readable when collected traps wait for TakeTraps().
//
// Thread-safe. The destructor asks the worker to stop; a call still in the agent is
// not waited for beyond the budget: the thread is then left to finish it on its own,
// keeping the host alive until it has.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "snmp/hosting/extension_host.h"

namespace vmr::snmp {

class AgentWorker : public ViewAnswerer {
 public:
  // nullptr when the thread or its descriptor cannot be made.
  static std::unique_ptr<AgentWorker> Start(std::shared_ptr<ExtensionHost> host,
                                            std::chrono::milliseconds budget);
  ~AgentWorker() override;
  AgentWorker(const AgentWorker&) = delete;
  AgentWorker& operator=(const AgentWorker&) = delete;

  // The agent's answer, or VMR_SNMP_GEN_ERR when it did not come within the budget
  // (or an earlier call still overruns).
  HostAnswer Query(uint8_t request_type, const Oid& name) override;
  const Oid& view() const override;

  void CollectTraps();
  int ready_fd() const;
  // The traps collected so far, oldest first; empties ready_fd().
  std::vector<HostTrap> TakeTraps();

 private:
  struct Shared;
  explicit AgentWorker(std::shared_ptr<Shared> shared);
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace vmr::snmp
