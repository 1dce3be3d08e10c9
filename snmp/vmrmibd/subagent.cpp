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

#include "snmp/hosting/netsnmp_bridge.h"

namespace vmr::snmp {

namespace {

constexpr const char* kAppName = "vmrmibd";
// The AgentX Notify-PDU type.
constexpr int kAgentxNotify = 12;
// Notifications handed to the master per turn of the loop.
constexpr size_t kTrapsPerTurn = 8;
Subagent* g_subagent = nullptr;  // Net-SNMP's callbacks carry no object of ours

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

int Subagent::SessionChanged(int, int minor, void* session, void*) {
  if (g_subagent == nullptr) return 0;
  const bool open = minor == SNMPD_CALLBACK_INDEX_START;
  g_subagent->connected_ = open;
  g_subagent->session_ = open ? session : nullptr;
  return 0;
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

  if (!RegisterViewHandler(agent_, "vmrmib")) return false;

  init_snmp(kAppName);
  // Reading the (empty) configuration resets the interval to its default: set it again.
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                     options.ping_interval_seconds);
  // Traps that were queued before the session opened wait for it.
  agent_.CollectTraps();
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

// A notification goes to the master as an AgentX Notify without sysUpTime.0, so the
// master stamps it with its own uptime, as it does its own notifications.
bool Subagent::Notify(const HostTrap& trap) {
  auto* session = static_cast<netsnmp_session*>(session_);
  if (session == nullptr) return false;
  netsnmp_variable_list* vars = NotificationVarbinds(trap, false);
  if (vars == nullptr) return false;
  netsnmp_pdu* pdu = snmp_pdu_create(kAgentxNotify);
  if (pdu == nullptr) {
    snmp_free_varbind(vars);
    return false;
  }
  pdu->sessid = session->sessid;
  pdu->variables = vars;
  if (snmp_send(session, pdu) == 0) {
    snmp_free_pdu(pdu);
    return false;
  }
  return true;
}

void Subagent::SendWaitingTraps() {
  size_t failed = 0;
  // A few at a time, reading the master's messages in between: the master blocks on
  // its writes to us just as we would on ours to it, and a burst sent whole filled
  // both ways of the AgentX socket and stopped both processes.
  for (size_t sent = 0; connected_ && !traps_.empty() && sent < kTrapsPerTurn; ++sent) {
    if (Notify(traps_.front()))
      ++handed_;
    else
      ++failed;
    traps_.pop_front();
  }
  // Not dropped without a word.
  if (failed > 0)
    snmp_log(LOG_ERR, "vmrmibd: %zu traps could not be handed to the master agent\n", failed);
}

void Subagent::Run() {
  const int trap_fd = agent_.trap_event();
  const int ready_fd = agent_.ready_fd();
  while (!stop_.load()) {
    int numfds = 0;
    fd_set readfds;
    FD_ZERO(&readfds);
    struct timeval timeout;
    timerclear(&timeout);
    int block = 1;
    snmp_select_info(&numfds, &readfds, &timeout, &block);
    for (int fd : {trap_fd, ready_fd}) {
      if (fd < 0) continue;
      FD_SET(fd, &readfds);
      numfds = std::max(numfds, fd + 1);
    }
    FD_SET(wake_[0], &readfds);
    numfds = std::max(numfds, wake_[0] + 1);

    // Traps still waiting for the master: look at the descriptors and go on at once.
    if (connected_ && !traps_.empty()) {
      timerclear(&timeout);
      block = 0;
    }
    int count = ::select(numfds, &readfds, nullptr, nullptr, block ? nullptr : &timeout);
    if (count > 0) {
      if (trap_fd >= 0 && FD_ISSET(trap_fd, &readfds)) {
        DrainDescriptor(trap_fd);
        FD_CLR(trap_fd, &readfds);
        agent_.CollectTraps();
      }
      if (ready_fd >= 0 && FD_ISSET(ready_fd, &readfds)) {
        FD_CLR(ready_fd, &readfds);
        for (HostTrap& t : agent_.TakeTraps()) traps_.push_back(std::move(t));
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
    SendWaitingTraps();
  }
  // What went to the master and what did not, so that every trap is accounted for:
  // a trap the master took and then lost is past this program.
  snmp_log(LOG_INFO, "vmrmibd: %llu traps handed to the master agent\n",
           static_cast<unsigned long long>(handed_));
  const size_t left = traps_.size() + agent_.TakeTraps().size();
  if (left > 0)
    snmp_log(LOG_ERR, "vmrmibd: %zu traps were not handed to the master agent before the stop\n",
             left);
}

}  // namespace vmr::snmp
