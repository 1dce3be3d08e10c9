// The extension agent's calls on a thread of their own, for a host whose own thread
// must never wait long on the agent: snmpd, with the agent inside it, serves every
// other MIB and every manager on that one thread. A query is answered at once on the
// host's thread when the agent can answer it from what it holds; otherwise it goes to
// the worker, as the agent may wait on the array service for as long as the client
// library's reply budget (minutes, when the service is stopped): the host waits for
// that answer at most its budget, and while a call overruns, each further query that
// needs the worker is answered with an error at once.
//
// The agent starts on the worker too (SnmpExtensionInit waits for the array service
// and builds the MIB): ready_fd() becomes readable when it has, and state() tells how.
// Traps are collected there as well: CollectTraps() asks for them without waiting,
// and ready_fd() becomes readable when collected traps wait for TakeTraps().
//
// Thread-safe. The destructor asks the worker to stop and joins it: a call still in
// the agent after a brief wait has the agent's waits on the array service cut short
// (VmrExtensionStop), so that the thread has left the agent, within moments even when
// the service is stopped, before the host may unload it or end; the agent is then
// ended (VmrExtensionEnd).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "snmp/hosting/extension_host.h"

namespace vmr::snmp {

// How long a host waits for one answer of the agent (a request may take a few seconds).
inline constexpr std::chrono::milliseconds kAgentAnswerBudget{2000};

class AgentWorker : public ViewAnswerer {
 public:
  enum class State { kStarting, kReady, kFailed };

  // Starts the thread, which initialises the agent with `uptime_reference` first;
  // nullptr when the thread or its descriptor cannot be made.
  static std::unique_ptr<AgentWorker> Start(std::shared_ptr<ExtensionHost> host,
                                            uint32_t uptime_reference,
                                            std::chrono::milliseconds budget);
  ~AgentWorker() override;
  AgentWorker(const AgentWorker&) = delete;
  AgentWorker& operator=(const AgentWorker&) = delete;

  // The agent's answer, or VMR_SNMP_GEN_ERR when it did not come within the budget
  // (or an earlier call still overruns).
  HostAnswer Query(uint8_t request_type, const Oid& name) override;
  const Oid& view() const override;

  State state() const;
  // The agent's trap descriptor (once kReady).
  int trap_event() const;

  void CollectTraps();
  int ready_fd() const;
  // The traps collected so far, oldest first; empties ready_fd().
  std::vector<HostTrap> TakeTraps();

 private:
  struct Shared;
  AgentWorker(std::shared_ptr<Shared> shared, std::thread thread);
  static void Run(std::shared_ptr<Shared> shared, uint32_t uptime_reference);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vmr::snmp
