// Net-SNMP's daemons for a test: snmptrapd and snmpd serving the storage MIB, each
// on a free loopback port with its own configuration file, state folder and log
// under a folder of the test (its machine root). Never the system's daemons or their
// files. snmpd hosts the agent one of two ways: inside itself (the vmrmibmod.so
// module from $VMR_LIB_DIR) or as AgentX master of vmrmibd (from $VMR_BIN_DIR), with
// its AgentX socket in the test's folder. snmpd answers community "public" read-only
// for everything, and "private" read-write for the view 1.3.6.1.4.1.64999.2.12 only;
// it forwards every notification to snmptrapd twice, as an SNMPv1 trap and as an
// SNMPv2c notification. Processes end with the object (or with the test process).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vmr::testing {

enum class SnmpHosting { kInProcess, kAgentX };
// "InProcess" or "AgentX" (test and benchmark names).
const char* HostingName(SnmpHosting hosting);

// One notification as snmptrapd logged it. OIDs are numeric without a leading dot.
struct SnmpTrapRecord {
  int version = -1;        // 0 SNMPv1, 1 SNMPv2c
  std::string enterprise;  // SNMPv1 only
  int generic = -1;        // SNMPv1 only
  int specific = -1;       // SNMPv1 only
  // (OID, "TYPE: value") in order, e.g. ("1.3.6.1.4.1.64999.2.12.9000.9001", "INTEGER: 4").
  std::vector<std::pair<std::string, std::string>> varbinds;

  // The value of a varbind ("" when the notification has none of that name).
  std::string Value(const std::string& oid) const;
  // SNMPv2c: the value of snmpTrapOID.0 without "OID: ", e.g. "1.3.6.1.4.1.64999.2.12.0.103".
  std::string TrapOid() const;
  // The varbinds' names in order.
  std::vector<std::string> Names() const;
  // SNMPv2c: sysUpTime.0 in hundredths of a second; -1 when absent.
  long long UpTime() const;
};

struct ToolResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class SnmpDaemons {
 public:
  // Files go below `dir` (made when missing); nothing starts yet.
  explicit SnmpDaemons(std::filesystem::path dir,
                       SnmpHosting hosting = SnmpHosting::kAgentX);
  ~SnmpDaemons();
  SnmpDaemons(const SnmpDaemons&) = delete;
  SnmpDaemons& operator=(const SnmpDaemons&) = delete;

  // snmptrapd, then snmpd. False (with a test failure added) when one did not come up.
  bool Start();
  // snmpd alone, to play a master that restarts; the second start keeps its port
  // and AgentX socket.
  bool StartSnmpd();
  // SIGTERM to snmpd; true when it then ended with exit code 0 (or was not running).
  bool StopSnmpd();
  bool snmpd_running() const { return snmpd_pid_ > 0; }
  // AgentX: SIGTERM to vmrmibd; true when it then ended with exit code 0 (or was not
  // running, or the agent is inside snmpd).
  bool StopAgent();
  // The process the agent runs in: vmrmibd, or snmpd (-1 when it is not running).
  pid_t agent_host_pid() const {
    return hosting_ == SnmpHosting::kAgentX ? agent_pid_ : snmpd_pid_;
  }

  // AgentX: starts vmrmibd; both: waits until the storage MIB answers through
  // snmpd (false, with *why, when it does not within `limit` of real time).
  bool StartAgent(std::string* why, std::chrono::seconds limit = std::chrono::seconds(60));
  // Waits until the storage MIB answers again (after a restart of snmpd).
  bool WaitForStorageMib(std::chrono::seconds limit = std::chrono::seconds(60));
  // What the agent's host wrote: vmrmibd's output or snmpd's log.
  std::string AgentLog() const;
  SnmpHosting hosting() const { return hosting_; }

  // snmpd's sysUpTime.0 in hundredths of a second; -1 when it does not answer.
  long long SnmpdUpTime() const;
  uint16_t snmp_port() const { return snmp_port_; }
  uint16_t trap_port() const { return trap_port_; }
  // "udp:127.0.0.1:<port>" for the command-line tools.
  std::string agent() const;
  const std::filesystem::path& agentx_socket() const { return agentx_socket_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Every notification snmptrapd has received so far (snmpd's own start-up traps
  // among them).
  std::vector<SnmpTrapRecord> Traps() const;
  // The datagrams the kernel dropped at snmptrapd's socket (its receive buffer was
  // full): notifications snmpd sent that snmptrapd never saw.
  uint64_t TrapReceiverDrops() const;
  // Polls Traps() until pred holds; false when it still does not after `limit` of
  // real time (a guard against a hung test, not a measurement).
  bool WaitForTraps(const std::function<bool(const std::vector<SnmpTrapRecord>&)>& pred,
                    std::chrono::seconds limit = std::chrono::seconds(60)) const;

  // Runs a Net-SNMP command-line tool (a program name from /usr/bin, such as
  // "snmpwalk", then its arguments) with numeric output and without MIB files, and
  // collects what it printed. The caller gives the agent and community.
  ToolResult Tool(const std::string& program, const std::vector<std::string>& args) const;

  // The environment the daemons and tools run with.
  std::vector<std::string> Environment() const;

 private:
  bool StartTrapd();
  void WriteConfigs();

  std::filesystem::path dir_;
  SnmpHosting hosting_;
  std::filesystem::path agentx_socket_;
  uint16_t snmp_port_ = 0;
  uint16_t trap_port_ = 0;
  pid_t snmpd_pid_ = -1;
  pid_t trapd_pid_ = -1;
  pid_t agent_pid_ = -1;  // vmrmibd
};

// Starts a program with arguments and environment (stdout and stderr to `log`,
// appended); it gets SIGTERM when the test process dies. -1 on failure.
pid_t SpawnLogged(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::filesystem::path& log);
// SIGTERM, then waits for it; its wait status (0 when there was none to stop).
int StopProcess(pid_t pid);
// True when the child has ended (it is then reaped).
bool ProcessEnded(pid_t pid);

}  // namespace vmr::testing
