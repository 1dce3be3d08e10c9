#include "snmp/vmrmibd/subagent.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>

namespace vmr::snmp {

namespace {

constexpr const char* kAppName = "vmrmibd";
Subagent* g_subagent = nullptr;  // Net-SNMP's callbacks carry no object of ours

const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid kSnmpTrapEnterprise[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0};

std::vector<oid> ToNetSnmp(const Oid& in) { return std::vector<oid>(in.begin(), in.end()); }

Oid FromNetSnmp(const oid* name, size_t length) {
  Oid out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) out.push_back(static_cast<uint32_t>(name[i]));
  return out;
}

bool InView(const Oid& name, const Oid& view) {
  return name.size() >= view.size() && std::equal(view.begin(), view.end(), name.begin());
}

// Puts an answer's value into a Net-SNMP varbind.
void SetVarValue(netsnmp_variable_list* vb, const HostAnswer& a) {
  switch (a.type) {
    case VMR_ASN_INTEGER: {
      long v = a.integer;
      snmp_set_var_typed_value(vb, ASN_INTEGER, &v, sizeof(v));
      break;
    }
    case VMR_ASN_OCTET_STRING:
      snmp_set_var_typed_value(vb, ASN_OCTET_STR, a.bytes.data(), a.bytes.size());
      break;
    case VMR_ASN_OBJECT_IDENTIFIER: {
      std::vector<oid> o = ToNetSnmp(a.object);
      snmp_set_var_typed_value(vb, ASN_OBJECT_ID, o.data(), o.size() * sizeof(oid));
      break;
    }
    default:
      snmp_set_var_typed_value(vb, ASN_NULL, nullptr, 0);
      break;
  }
}

int HandleRequests(netsnmp_mib_handler*, netsnmp_handler_registration*,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return Subagent::Handler(nullptr, nullptr, reqinfo, requests);
}

}  // namespace

Subagent::~Subagent() {
  if (started_) {
    snmp_shutdown(kAppName);
    shutdown_agent();
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (g_subagent == this) g_subagent = nullptr;
}

int Subagent::SessionChanged(int, int minor, void*, void*) {
  if (g_subagent == nullptr) return 0;
  g_subagent->connected_ = minor == SNMPD_CALLBACK_INDEX_START;
  return 0;
}

int Subagent::Handler(void*, void*, void* reqinfo_p, void* requests_p) {
  auto* reqinfo = static_cast<netsnmp_agent_request_info*>(reqinfo_p);
  auto* requests = static_cast<netsnmp_request_info*>(requests_p);
  if (g_subagent == nullptr) return SNMP_ERR_GENERR;
  ExtensionHost& host = g_subagent->host_;
  const Oid& view = host.view();

  for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
    if (r->processed) continue;
    netsnmp_variable_list* vb = r->requestvb;
    Oid name = FromNetSnmp(vb->name, vb->name_length);
    switch (reqinfo->mode) {
      case MODE_GET: {
        HostAnswer a = host.Query(VMR_PDU_GET, name);
        if (a.status == VMR_SNMP_NO_ERROR)
          SetVarValue(vb, a);
        else if (a.status == VMR_SNMP_NO_SUCH_NAME)
          netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
        else
          netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        break;
      }
      case MODE_GETNEXT: {
        HostAnswer a = host.Query(VMR_PDU_GETNEXT, name);
        if (a.status != VMR_SNMP_NO_ERROR) {
          netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        } else if (InView(a.name, view)) {
          std::vector<oid> next = ToNetSnmp(a.name);
          snmp_set_var_objid(vb, next.data(), next.size());
          SetVarValue(vb, a);
        }
        // Past the view the varbind stays unanswered: the search goes on beyond it.
        break;
      }
      case MODE_SET_RESERVE1: {
        HostAnswer a = host.Query(VMR_PDU_SET, name);
        int error = a.status == VMR_SNMP_READ_ONLY      ? SNMP_ERR_NOTWRITABLE
                    : a.status == VMR_SNMP_NO_SUCH_NAME ? SNMP_ERR_NOCREATION
                                                        : SNMP_ERR_GENERR;
        netsnmp_set_request_error(reqinfo, r, error);
        break;
      }
      default:
        break;  // the later SET phases never come: every SET fails in its first
    }
  }
  return SNMP_ERR_NOERROR;
}

bool Subagent::Start(const SubagentOptions& options) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_subagent = this;

  snmp_disable_log();
  snmp_enable_stderrlog();
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
  if (!options.state_dir.empty())
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR,
                          options.state_dir.c_str());
  if (!options.agentx_socket.empty())
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET,
                          options.agentx_socket.c_str());
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                     options.ping_interval_seconds);

  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START,
                         &Subagent::SessionChanged, nullptr);
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP,
                         &Subagent::SessionChanged, nullptr);

  if (init_agent(kAppName) != 0) return false;
  started_ = true;

  std::vector<oid> view = ToNetSnmp(host_.view());
  netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
      "vmrmib", &HandleRequests, view.data(), view.size(), HANDLER_CAN_RWRITE);
  if (reg == nullptr || netsnmp_register_handler(reg) != MIB_REGISTERED_OK) return false;

  init_snmp(kAppName);
  // Reading the (empty) configuration resets the interval to its default: set it again.
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                     options.ping_interval_seconds);
  // Traps that were queued before the session opened wait for it.
  traps_waiting_ = true;
  return true;
}

void Subagent::Stop() {
  stop_.store(true);
  if (wake_[1] >= 0) {
    char c = 1;
    ssize_t n = ::write(wake_[1], &c, 1);
    (void)n;
  }
}

void Subagent::SendWaitingTraps() {
  while (connected_) {
    auto trap = host_.NextTrap();
    if (!trap) {
      traps_waiting_ = false;
      return;
    }
    netsnmp_variable_list* vars = nullptr;
    long ticks = static_cast<long>(trap->time_stamp);
    snmp_varlist_add_variable(&vars, kSysUpTime, OID_LENGTH(kSysUpTime), ASN_TIMETICKS, &ticks,
                              sizeof(ticks));
    Oid trap_oid = trap->enterprise;
    trap_oid.push_back(0);
    trap_oid.push_back(static_cast<uint32_t>(trap->specific));
    std::vector<oid> t = ToNetSnmp(trap_oid);
    snmp_varlist_add_variable(&vars, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID,
                              t.data(), t.size() * sizeof(oid));
    for (const HostAnswer& a : trap->varbinds) {
      std::vector<oid> n = ToNetSnmp(a.name);
      netsnmp_variable_list* vb =
          snmp_varlist_add_variable(&vars, n.data(), n.size(), ASN_NULL, nullptr, 0);
      if (vb != nullptr) SetVarValue(vb, a);
    }
    std::vector<oid> e = ToNetSnmp(trap->enterprise);
    snmp_varlist_add_variable(&vars, kSnmpTrapEnterprise, OID_LENGTH(kSnmpTrapEnterprise),
                              ASN_OBJECT_ID, e.data(), e.size() * sizeof(oid));
    send_v2trap(vars);
    snmp_free_varbind(vars);
  }
}

void Subagent::Run() {
  const int trap_fd = host_.trap_event();
  while (!stop_.load()) {
    int numfds = 0;
    fd_set readfds;
    FD_ZERO(&readfds);
    struct timeval timeout;
    timerclear(&timeout);
    int block = 1;
    snmp_select_info(&numfds, &readfds, &timeout, &block);
    if (trap_fd >= 0) {
      FD_SET(trap_fd, &readfds);
      numfds = std::max(numfds, trap_fd + 1);
    }
    FD_SET(wake_[0], &readfds);
    numfds = std::max(numfds, wake_[0] + 1);

    int count = ::select(numfds, &readfds, nullptr, nullptr, block ? nullptr : &timeout);
    if (count > 0) {
      if (trap_fd >= 0 && FD_ISSET(trap_fd, &readfds)) {
        uint64_t value;
        while (::read(trap_fd, &value, sizeof(value)) > 0) {
        }
        FD_CLR(trap_fd, &readfds);
        traps_waiting_ = true;
      }
      if (FD_ISSET(wake_[0], &readfds)) {
        char buf[16];
        while (::read(wake_[0], buf, sizeof(buf)) > 0) {
        }
        FD_CLR(wake_[0], &readfds);
      }
      snmp_read(&readfds);
    } else if (count == 0) {
      snmp_timeout();
    } else if (errno != EINTR) {
      break;
    }
    run_alarms();
    netsnmp_check_outstanding_agent_requests();
    if (traps_waiting_ && connected_) SendWaitingTraps();
  }
}

}  // namespace vmr::snmp
