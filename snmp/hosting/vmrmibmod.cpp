// vmrmibmod.so: the storage MIB served inside snmpd. snmpd loads the module with
//   dlmod vmrmibmod /usr/lib/vmr/vmrmibmod.so
// and calls init_vmrmibmod(), which loads the extension agent libvmrmib.so (beside
// the module, else from the library path), starts it with snmpd's own start as the
// uptime reference, registers its view, and watches its trap descriptor in snmpd's
// loop. Traps go out through snmpd's own trap sinks, stamped with snmpd's uptime.
// deinit_vmrmibmod() withdraws the view and the descriptors and ends the worker (a
// call it has inside the agent is cut short), so nothing runs in this module once
// snmpd unloads it; the agent library stays loaded until snmpd ends.
//
// snmpd serves everything on one thread, so the agent never runs on it: its start,
// queries and traps go through a worker thread (snmp/hosting/agent_worker.h), and
// snmpd waits for an answer at most kAgentAnswerBudget. The view is registered once the
// agent has started (it waits for the array service and builds the MIB). A stopped
// or absent array service costs a request of the storage MIB an error (or the view
// until the agent is up); snmpd's other answers wait while that one request does (at
// most the budget, once a stall: while the agent's call overruns, further requests of
// the storage MIB fail at once).
#include <dlfcn.h>


#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "snmp/hosting/agent_worker.h"
#include "snmp/hosting/extension_host.h"
#include "snmp/hosting/netsnmp_bridge.h"
#include "snmp/ticks.h"

#define VMR_EXPORT extern "C" __attribute__((visibility("default")))

VMR_EXPORT void init_vmrmibmod();
VMR_EXPORT void deinit_vmrmibmod();

namespace {

using vmr::snmp::AgentWorker;
using vmr::snmp::ExtensionHost;

constexpr const char* kAgentLibrary = "libvmrmib.so";

struct Module {
  std::unique_ptr<AgentWorker> worker;
  bool agent_started = false;
  bool view_registered = false;
  int trap_fd = -1;   // the agent's: events wait
  int ready_fd = -1;  // the worker's: the agent started, or traps were collected
  unsigned long long handed = 0;  // traps given to snmpd, logged at the end
};
Module g_module;

// libvmrmib.so beside this module when it is there, else by name.
std::string AgentLibrary() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&init_vmrmibmod), &info) != 0 &&
      info.dli_fname != nullptr) {
    std::filesystem::path beside = std::filesystem::path(info.dli_fname).parent_path() /
                                   kAgentLibrary;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return "vmrmib";
}

void CollectTraps(int fd, void*) {
  vmr::snmp::DrainDescriptor(fd);
  if (g_module.worker) g_module.worker->CollectTraps();
}

void WatchDescriptor(int* slot, int fd, void (*callback)(int, void*), const char* otherwise) {
  if (fd >= 0 && register_readfd(fd, callback, nullptr) == 0) {
    *slot = fd;
    return;
  }
  snmp_log(LOG_ERR, "vmrmibmod: a descriptor of the agent cannot be watched; %s\n", otherwise);
}

// Once the agent has started: its view and its trap descriptor.
void ServeStartedAgent() {
  AgentWorker& worker = *g_module.worker;
  if (!vmr::snmp::RegisterViewHandler(worker, "vmrmib")) {
    snmp_log(LOG_ERR, "vmrmibmod: the storage MIB's view cannot be registered\n");
    return;
  }
  g_module.view_registered = true;
  WatchDescriptor(&g_module.trap_fd, worker.trap_event(), &CollectTraps, "no traps will go");
  // Traps queued before the descriptor was watched are collected too.
  worker.CollectTraps();
}

// The worker's descriptor: the agent has started (or failed to), or traps wait.
void OnWorkerReady(int, void*) {
  if (!g_module.worker) return;
  AgentWorker& worker = *g_module.worker;
  if (!g_module.agent_started) {
    switch (worker.state()) {
      case AgentWorker::State::kStarting: return;
      case AgentWorker::State::kFailed:
        snmp_log(LOG_ERR, "vmrmibmod: the extension agent did not initialise\n");
        unregister_readfd(g_module.ready_fd);
        g_module.ready_fd = -1;
        return;
      case AgentWorker::State::kReady:
        g_module.agent_started = true;
        ServeStartedAgent();
        break;
    }
  }
  for (const vmr::snmp::HostTrap& trap : worker.TakeTraps()) {
    netsnmp_variable_list* vars = vmr::snmp::NotificationVarbinds(trap, true);
    if (vars == nullptr) {
      snmp_log(LOG_ERR, "vmrmibmod: a trap could not be sent\n");
      continue;
    }
    send_v2trap(vars);
    snmp_free_varbind(vars);
    ++g_module.handed;
  }
}

}  // namespace

VMR_EXPORT void init_vmrmibmod() {
  if (g_module.worker) return;
  std::string error;
  std::shared_ptr<ExtensionHost> host = ExtensionHost::Load(AgentLibrary(), &error);
  if (!host) {
    snmp_log(LOG_ERR, "vmrmibmod: %s\n", error.c_str());
    return;
  }
  // The agent's time stamps count from snmpd's start, as snmpd's own uptime does.
  const uint32_t reference =
      vmr::snmp::TickCount() - static_cast<uint32_t>(netsnmp_get_agent_uptime());
  g_module.worker = AgentWorker::Start(std::move(host), reference, vmr::snmp::kAgentAnswerBudget);
  if (!g_module.worker) {
    snmp_log(LOG_ERR, "vmrmibmod: the agent's thread cannot be started\n");
    return;
  }
  WatchDescriptor(&g_module.ready_fd, g_module.worker->ready_fd(), &OnWorkerReady,
                  "the storage MIB is not served");
}

VMR_EXPORT void deinit_vmrmibmod() {
  for (int* fd : {&g_module.trap_fd, &g_module.ready_fd}) {
    if (*fd >= 0) unregister_readfd(*fd);
    *fd = -1;
  }
  if (g_module.view_registered && g_module.worker)
    vmr::snmp::UnregisterViewHandler(*g_module.worker);
  g_module.view_registered = false;
  g_module.agent_started = false;
  if (g_module.worker) {
    // What went to snmpd and what did not, so that every trap is accounted for: a
    // trap snmpd took and then lost is past this module.
    snmp_log(LOG_INFO, "vmrmibmod: %llu traps handed to snmpd\n", g_module.handed);
    const size_t left = g_module.worker->TakeTraps().size();
    if (left > 0)
      snmp_log(LOG_ERR, "vmrmibmod: %zu traps were not handed to snmpd before the end\n", left);
  }
  g_module.worker.reset();
}
