// vmrmibd: hosts the extension agent libvmrmib.so as an AgentX sub-agent of
// Net-SNMP's snmpd.
//
//   vmrmibd [-x AGENTX-SOCKET] [-p PING-SECONDS] [-s STATE-DIR]
//
// The agent finds the array service of the machine named by VMR_ROOT. SIGTERM or
// SIGINT stops the daemon.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/program_help.h"
#include "snmp/ticks.h"
#include "snmp/hosting/agent_worker.h"
#include "snmp/hosting/extension_host.h"
#include "snmp/vmrmibd/subagent.h"

namespace {

vmr::snmp::Subagent* g_running = nullptr;
volatile sig_atomic_t g_stopped = 0;

void OnSignal(int) {
  g_stopped = 1;
  if (g_running != nullptr) g_running->Stop();
}

constexpr const char* kUsage =
    "usage: vmrmibd [-x agentx-socket] [-p ping-seconds] [-s state-dir]\n"
    "Hosts the storage MIB (libvmrmib.so, beside this program) as an AgentX sub-agent of\n"
    "Net-SNMP's snmpd: -x the master agent's AgentX socket, -p how often the master is\n"
    "pinged, -s where the agent keeps its state. SIGTERM or SIGINT stops it.\n"
    "Needs: a running snmpd with AgentX master support, and a running arraysvc on the same\n"
    "machine root.";

int Usage() {
  std::fprintf(stderr, "usage: vmrmibd [-x agentx-socket] [-p ping-seconds] [-s state-dir]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  vmr::snmp::SubagentOptions options;
  int opt;
  while ((opt = ::getopt(argc, argv, "x:p:s:")) != -1) {
    switch (opt) {
      case 'x': options.agentx_socket = optarg; break;
      case 'p': options.ping_interval_seconds = std::atoi(optarg); break;
      case 's': options.state_dir = optarg; break;
      default: return Usage();
    }
  }
  if (optind != argc || options.ping_interval_seconds <= 0) return Usage();

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  std::shared_ptr<vmr::snmp::ExtensionHost> host = vmr::snmp::ExtensionHost::Load("vmrmib", &error);
  if (!host) {
    std::fprintf(stderr, "vmrmibd: %s\n", error.c_str());
    return 1;
  }
  using State = vmr::snmp::AgentWorker::State;
  auto agent = vmr::snmp::AgentWorker::Start(host, vmr::snmp::TickCount(),
                                             vmr::snmp::kAgentAnswerBudget);
  if (!agent) {
    std::fprintf(stderr, "vmrmibd: the agent's thread cannot be started\n");
    return 1;
  }
  // The agent waits for the array service as it starts; a stop ends the wait.
  while (agent->state() == State::kStarting && !g_stopped) {
    pollfd ready{agent->ready_fd(), POLLIN, 0};
    ::poll(&ready, 1, 100);
  }
  if (g_stopped) return 0;
  if (agent->state() != State::kReady) {
    std::fprintf(stderr, "vmrmibd: the extension agent did not initialise\n");
    return 1;
  }

  vmr::snmp::Subagent subagent(*agent);
  g_running = &subagent;
  if (g_stopped) subagent.Stop();  // a stop that came before it could be told

  if (!subagent.Start(options)) {
    std::fprintf(stderr, "vmrmibd: cannot start the AgentX sub-agent\n");
    return 1;
  }
  std::fprintf(stderr, "vmrmibd: serving %s\n", "1.3.6.1.4.1.64999.2.12");
  subagent.Run();
  g_running = nullptr;
  return 0;
}
