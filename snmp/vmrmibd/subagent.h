// The AgentX sub-agent shell: registers the extension agent's view with the master
// snmpd (snmp/hosting/netsnmp_bridge.h answers its requests) and hands the agent's
// traps to the master, which sends them stamped with its own uptime.
//
// The agent runs on its worker (snmp/hosting/agent_worker.h), so the shell stays
// free to ping the master and to stop while the agent waits on a stopped service.
// Traps wait while no session to the master is open; they go out once it is back.
// The session is pinged and reopened after the master restarts. Run() serves
// everything else on the calling thread until Stop().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <deque>

#include "snmp/hosting/agent_worker.h"

namespace vmr::snmp {

struct SubagentOptions {
  std::string agentx_socket;     // the master's AgentX socket ("" = Net-SNMP's default)
  int ping_interval_seconds = 5;  // how often a lost master is tried again
  std::string state_dir;         // where Net-SNMP may keep files ("" = nowhere)
};

class Subagent {
 public:
  // The worker's agent has started (AgentWorker::State::kReady).
  explicit Subagent(AgentWorker& agent) : agent_(agent) {}
  ~Subagent();

  // Sets up Net-SNMP as a sub-agent and registers the view; false on failure.
  bool Start(const SubagentOptions& options);
  // Serves until Stop() (safe from a signal handler).
  void Run();
  void Stop();

  bool connected() const { return connected_; }

  // Net-SNMP's callback for the session to the master (opened: `session` is it).
  static int SessionChanged(int major, int minor, void* session, void* client_arg);

 private:
  void SendWaitingTraps();
  bool Notify(const HostTrap& trap);

  AgentWorker& agent_;
  std::deque<HostTrap> traps_;  // collected, not yet handed to the master
  uint64_t handed_ = 0;         // traps the master took, logged at the stop
  bool started_ = false;
  bool connected_ = false;
  void* session_ = nullptr;  // the AgentX session while connected
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
};

}  // namespace vmr::snmp
