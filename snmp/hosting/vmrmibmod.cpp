// vmrmibmod.so: the storage MIB served inside snmpd. snmpd loads the module with
//   dlmod vmrmibmod /usr/lib/vmr/vmrmibmod.so
// and calls init_vmrmibmod(), which loads the extension agent libvmrmib.so (beside
// the module, else from the library path), starts it with snmpd's own start as the
// uptime reference, registers its view, and watches its trap descriptor in snmpd's
// loop. Traps go out through snmpd's own trap sinks, stamped with snmpd's uptime.
// deinit_vmrmibmod() withdraws the view and the descriptor; the agent library stays
// loaded until snmpd ends. Everything runs on snmpd's thread; the agent's event
// thread only makes the descriptor readable.
#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "snmp/hosting/extension_host.h"
#include "snmp/hosting/netsnmp_bridge.h"
#include "snmp/ticks.h"

#define VMR_EXPORT extern "C" __attribute__((visibility("default")))

VMR_EXPORT void init_vmrmibmod();
VMR_EXPORT void deinit_vmrmibmod();

namespace {

using vmr::snmp::ExtensionHost;

constexpr const char* kAgentLibrary = "libvmrmib.so";

struct Module {
  std::unique_ptr<ExtensionHost> host;
  bool view_registered = false;
  int trap_fd = -1;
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

void SendWaitingTraps(int fd, void*) {
  vmr::snmp::DrainDescriptor(fd);
  if (!g_module.host) return;
  while (auto trap = g_module.host->NextTrap()) {
    netsnmp_variable_list* vars = vmr::snmp::NotificationVarbinds(*trap, true);
    if (vars == nullptr) {
      snmp_log(LOG_ERR, "vmrmibmod: a trap could not be sent\n");
      continue;
    }
    send_v2trap(vars);
    snmp_free_varbind(vars);
  }
}

}  // namespace

VMR_EXPORT void init_vmrmibmod() {
  if (g_module.host) return;
  std::string error;
  auto host = ExtensionHost::Load(AgentLibrary(), &error);
  if (!host) {
    snmp_log(LOG_ERR, "vmrmibmod: %s\n", error.c_str());
    return;
  }
  // The agent's time stamps count from snmpd's start, as snmpd's own uptime does.
  const uint32_t reference =
      vmr::snmp::TickCount() - static_cast<uint32_t>(netsnmp_get_agent_uptime());
  if (!host->Init(reference)) {
    snmp_log(LOG_ERR, "vmrmibmod: the extension agent did not initialise\n");
    return;
  }
  g_module.host = std::move(host);
  if (!vmr::snmp::RegisterViewHandler(*g_module.host, "vmrmib")) {
    snmp_log(LOG_ERR, "vmrmibmod: the storage MIB's view cannot be registered\n");
    g_module.host.reset();
    return;
  }
  g_module.view_registered = true;
  g_module.trap_fd = g_module.host->trap_event();
  if (g_module.trap_fd >= 0 && register_readfd(g_module.trap_fd, &SendWaitingTraps, nullptr) != 0)
    snmp_log(LOG_ERR, "vmrmibmod: the trap descriptor cannot be watched; no traps will go\n");
}

VMR_EXPORT void deinit_vmrmibmod() {
  if (g_module.trap_fd >= 0) unregister_readfd(g_module.trap_fd);
  g_module.trap_fd = -1;
  if (g_module.view_registered && g_module.host) vmr::snmp::UnregisterViewHandler(*g_module.host);
  g_module.view_registered = false;
  g_module.host.reset();
}
