// The entry points of libvmrmib.so (the three of an extension agent, the held answer
// for hosts that must not wait, the stop of the agent's waits and its end), over one agent
// per process that talks to the service through this process's client library.
// Nothing else is exported.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "snmp/agent.h"
#include "snmp/client_service_link.h"
#include "snmp/extension_agent.h"

namespace {

using vmr::snmp::Agent;
using vmr::snmp::ClientServiceLink;

// How long the agent's goodbye may wait on the service.
constexpr std::chrono::milliseconds kGoodbyeGrace{500};

struct AgentHolder {
  ClientServiceLink link;
  std::unique_ptr<Agent> agent;
  // Agents that a call was still inside when their host ended them: kept, never used
  // again, until the process ends.
  std::vector<std::unique_ptr<Agent>> kept;
  std::mutex mutex;
  // Queries and traps inside the agent now (on the host's threads).
  std::atomic<int> calls{0};

  // The host ends the agent on its own shutdown path (VmrExtensionEnd), while every
  // static the agent and the client library use still lives. A call still inside the
  // agent (a host thread waiting on a stopped service) keeps it: nothing is freed under
  // it. The agent's goodbye to the service waits for it only briefly: a stopped service
  // must not hold up the end of its host.
  void End() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!agent) return;
    if (calls.load() > 0) {
      kept.push_back(std::move(agent));
      return;
    }
    link.CutWaits(kGoodbyeGrace);
    agent.reset();
  }
};

// Counts a call inside the agent for as long as it lives.
class CallInAgent {
 public:
  explicit CallInAgent(AgentHolder& h) : h_(h) { h_.calls.fetch_add(1); }
  ~CallInAgent() { h_.calls.fetch_sub(1); }
  CallInAgent(const CallInAgent&) = delete;
  CallInAgent& operator=(const CallInAgent&) = delete;

 private:
  AgentHolder& h_;
};

// Never destroyed: no code of the agent runs from the process's exit handlers, after
// the statics it would use are gone. A host that never ends the agent leaves it to the
// end of the process.
AgentHolder& Holder() {
  static AgentHolder* const holder = new AgentHolder;
  return *holder;
}

Agent* TheAgent() {
  AgentHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.agent.get();
}

}  // namespace

#define VMR_EXPORT extern "C" __attribute__((visibility("default")))

VMR_EXPORT int SnmpExtensionInit(uint32_t uptime_reference, int* trap_event,
                                 VmrOid* supported_view) {
  AgentHolder& h = Holder();
  CallInAgent call(h);
  std::lock_guard<std::mutex> lock(h.mutex);
  h.link.ResumeWaits();  // a host that stopped the agent starts it again
  if (!h.agent) h.agent = std::make_unique<Agent>(h.link);
  return h.agent->Init(uptime_reference, trap_event, supported_view) ? 1 : 0;
}

VMR_EXPORT int SnmpExtensionQuery(uint8_t request_type, VmrVarBindList* varbinds,
                                  int32_t* error_status, int32_t* error_index) {
  CallInAgent call(Holder());
  Agent* agent = TheAgent();
  if (agent == nullptr) {
    *error_status = VMR_SNMP_GEN_ERR;
    *error_index = 1;
    return 1;
  }
  agent->Query(request_type, varbinds, error_status, error_index);
  return 1;
}

VMR_EXPORT int VmrExtensionQueryHeld(uint8_t request_type, VmrVarBindList* varbinds,
                                     int32_t* error_status, int32_t* error_index) {
  CallInAgent call(Holder());
  Agent* agent = TheAgent();
  if (agent == nullptr) return 0;
  return agent->QueryHeld(request_type, varbinds, error_status, error_index) ? 1 : 0;
}

VMR_EXPORT int SnmpExtensionTrap(VmrOid* enterprise, int32_t* generic_trap,
                                 int32_t* specific_trap, uint32_t* time_stamp,
                                 VmrVarBindList* varbinds) {
  CallInAgent call(Holder());
  Agent* agent = TheAgent();
  if (agent == nullptr) return 0;
  return agent->Trap(enterprise, generic_trap, specific_trap, time_stamp, varbinds) ? 1 : 0;
}

VMR_EXPORT void VmrExtensionStop() { Holder().link.CutWaits(); }

VMR_EXPORT void VmrExtensionEnd() { Holder().End(); }
