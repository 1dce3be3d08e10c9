/*
 * Runs a private snmptrapd and snmpd for a test, each on a loopback UDP port found free, with
 * configuration files, state and logs below the object's folder. Start runs StartTrapd and then
 * StartSnmpd; each start attempt first rewrites both configuration files through WriteConfigs,
 * which reads trap_port_ and snmp_port_, so the trap port is chosen before snmpd's file names it
 * as its sink. Children come from SpawnLogged or Tool, which fork and exec with the environment
 * from Environment, and StopProcess ends them. Readiness is found by polling: snmptrapd's log
 * banner, an snmpget of sysUpTime for snmpd, and the revision scalar for the storage MIB. Traps
 * turns snmptrapd's marked log lines into SnmpTrapRecord values.
 */
#include "testing/snmp_daemons.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/suite_folders.h"
#include "testing/tied_child.h"

// The test process's own environment, which Environment copies and adjusts for every child.
extern char** environ;

namespace vmr::testing {
namespace {

constexpr const char* kSnmpd = "/usr/sbin/snmpd";
constexpr const char* kSnmptrapd = "/usr/sbin/snmptrapd";
// Tag that starts each notification line in snmptrapd's log; Traps ignores every line without it
// and parses only the text after it.
constexpr const char* kTrapMark = "VMRTRAP ";
// One line per notification: version, enterprise, generic and specific trap (v1),
// then the varbinds separated by tabs.
constexpr const char* kTrapFormat = "VMRTRAP %s\t%N\t%w\t%q\t%v\n";
// Start attempts per daemon; for a daemon on a new port each attempt picks a fresh port.
constexpr int kStartTries = 5;
// sysUpTime.0: polled to see that snmpd answers, and read from v2c notifications by UpTime.
constexpr const char* kSysUpTime = "1.3.6.1.2.1.1.3.0";
// The storage MIB's revision scalar: it answers once the agent serves the view.
constexpr const char* kRevisionScalar = "1.3.6.1.4.1.64999.2.12.1.1.0";
// The text snmpget must print for the revision scalar before WaitForStorageMib counts the MIB as
// served.
constexpr const char* kRevisionValue = "INTEGER: 4";
// How long a single start attempt waits for its daemon to show that it is ready.
constexpr auto kStartLimit = std::chrono::seconds(30);

// Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads back
// before the socket is closed; 0 when any step fails. The port is only known to be free at that
// moment, which is why the start loops retry.
uint16_t FreeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// The whole file as bytes; a missing or unreadable file gives an empty string, which the polling
// loops read as not ready yet.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drops one leading dot, so ".1.3.6" becomes "1.3.6", matching the dotless OIDs the records keep.
std::string StripDot(std::string s) {
  if (!s.empty() && s[0] == '.') s.erase(0, 1);
  return s;
}

// Decimal after one leading dot is dropped; -1 when no digits parse, so "0" gives 0 while "" or
// "x" give -1. Trailing text is ignored: "3 x" gives 3.
int ToInt(const std::string& s) {
  std::string t = StripDot(s);
  if (t.empty()) return -1;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  return end == t.c_str() ? -1 : static_cast<int>(v);
}

// Every separator splits and empty fields are kept: "a\t\tb" gives {"a", "", "b"}, a string
// without the separator gives itself, and "" gives {""}.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string BinDir() { return SuiteProgramFolder().string(); }

// The suite's shared libraries (vmrmibmod.so and the libraries it loads).
std::string LibDir() { return SuiteLibraryFolder().string(); }

// "Timeticks: (1234) 0:00:12.34" -> 1234; -1 otherwise.
long long Ticks(const std::string& value) {
  // Only the text after the marker is read, so snmpget output with the OID and " = " before the
  // value still parses; strtoll stops at the closing parenthesis.
  size_t open = value.find("Timeticks: (");
  if (open == std::string::npos) return -1;
  return std::strtoll(value.c_str() + open + std::strlen("Timeticks: ("), nullptr, 10);
}

// A sanitized build's module needs the sanitizer's runtime loaded first into snmpd,
// which is not built with it.
std::vector<std::string> SanitizerPreload() {
#if defined(__SANITIZE_ADDRESS__)
  // dladdr on the address of __asan_init names the shared object that holds the sanitizer runtime;
  // that object is preloaded into snmpd and leak detection is turned off there.
  Dl_info info{};
  void* init = ::dlsym(RTLD_DEFAULT, "__asan_init");
  if (init != nullptr && ::dladdr(init, &info) != 0 && info.dli_fname != nullptr)
    return {std::string("LD_PRELOAD=") + info.dli_fname, "ASAN_OPTIONS=detect_leaks=0"};
#endif
  // Without a sanitizer, or when the runtime's object is not found, nothing is added and snmpd's
  // environment stays as Environment made it.
  return {};
}

}  // namespace

const char* HostingName(SnmpHosting hosting) {
  return hosting == SnmpHosting::kInProcess ? "InProcess" : "AgentX";
}

std::vector<std::string> SnmpTrapRecord::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, value] : varbinds) names.push_back(name);
  return names;
}

// Ticks gives -1 for an empty value, so a record without sysUpTime.0 gives -1.
long long SnmpTrapRecord::UpTime() const { return Ticks(Value(kSysUpTime)); }

// The first varbind with that name wins when a name repeats.
std::string SnmpTrapRecord::Value(const std::string& oid) const {
  for (const auto& [name, value] : varbinds)
    if (name == oid) return value;
  return "";
}

std::string SnmpTrapRecord::TrapOid() const {
  std::string v = Value("1.3.6.1.6.3.1.1.4.1.0");
  const std::string prefix = "OID: ";
  if (v.compare(0, prefix.size(), prefix) == 0) v.erase(0, prefix.size());
  return StripDot(v);
}

pid_t SpawnLogged(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::filesystem::path& log) {
  // argv and envp point into these local copies, so they must live until execve; the child works
  // on its own copy of this memory.
  std::vector<std::string> a = args;
  std::vector<std::string> e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Opened before fork with O_APPEND so every start of the same daemon adds to one log; O_CLOEXEC
  // keeps this descriptor out of the program, which sees the file only through the dup2'd stdout
  // and stderr.
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // Read before fork so the child can tell whether the parent ended before the death signal was
  // armed.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent already ended, so no SIGTERM would ever come; the child exits rather than outlive
    // the test.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    // stdin comes from /dev/null so the daemon never reads the test's input.
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fd);
  // A failed fork returns -1 here, the same value as a log that does not open.
  return pid;
}

// Blocks until the child is reaped, repeating waitpid when a signal interrupts it. The status
// stays 0 when waitpid fails otherwise, which callers read as a clean exit.
int StopProcess(pid_t pid) {
  if (pid <= 0) return 0;
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// WNOHANG returns at once; true only when this call reaped the child, so after true the pid must
// not be waited on again, which is why callers then set it to -1.
bool ProcessEnded(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Errors from create_directories are ignored; agentx_socket_ is only a path here, and nothing is
// made at it yet.
SnmpDaemons::SnmpDaemons(std::filesystem::path dir, SnmpHosting hosting)
    : dir_(std::move(dir)), hosting_(hosting) {
  std::error_code ec;
  std::filesystem::create_directories(dir_ / "snmp-state", ec);
  agentx_socket_ = dir_ / "agentx";
}

// The agent is stopped first, then snmpd, then snmptrapd; StopProcess does nothing for a pid of
// -1.
SnmpDaemons::~SnmpDaemons() {
  StopProcess(agent_pid_);
  agent_pid_ = -1;
  StopSnmpd();
  StopProcess(trapd_pid_);
  trapd_pid_ = -1;
}

std::string SnmpDaemons::agent() const { return "udp:127.0.0.1:" + std::to_string(snmp_port_); }

// Every Net-SNMP variable that points at MIB or configuration files is dropped, so the children
// see only the values added below.
std::vector<std::string> SnmpDaemons::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string s = *e;
    if (s.rfind("MIBS=", 0) == 0 || s.rfind("MIBDIRS=", 0) == 0 ||
        s.rfind("SNMP_PERSISTENT_DIR=", 0) == 0 || s.rfind("SNMPCONFPATH=", 0) == 0)
      continue;
    env.push_back(s);
  }
  // No MIB files (numeric OIDs only), and state kept under the test's folder.
  env.push_back("MIBS=");
  env.push_back("MIBDIRS=" + (dir_ / "no-mibs").string());
  env.push_back("SNMP_PERSISTENT_DIR=" + (dir_ / "snmp-state").string());
  // The daemons are also started with -C and an explicit -c, so their configuration comes from the
  // files WriteConfigs writes.
  env.push_back("SNMPCONFPATH=" + (dir_ / "snmp-state").string());
  return env;
}

// Rewrites both files from scratch with the current ports; it runs before every start attempt
// because a port can change between attempts.
void SnmpDaemons::WriteConfigs() {
  std::ofstream d(dir_ / "snmpd.conf", std::ios::trunc);
  d << "agentaddress udp:127.0.0.1:" << snmp_port_ << "\n";
  if (hosting_ == SnmpHosting::kInProcess) {
    // snmpd reads dlmod's path up to the first blank, and a checkout's path may hold
    // blanks: the module is loaded through a link to its folder here. Its libraries,
    // found from its own folder, resolve through the link as from the real one.
    const std::filesystem::path link = dir_ / "vmr-libraries";
    std::error_code ec;
    // A link left by an earlier call is removed first, because create_directory_symlink fails when
    // the name already exists.
    std::filesystem::remove(link, ec);
    std::filesystem::create_directory_symlink(LibDir(), link, ec);
    d << "dlmod vmrmibmod " << (link / "vmrmibmod.so").string() << "\n";
  } else {
    // snmpd becomes AgentX master on the socket under dir_; the timeout and retry lines bound how
    // long it waits on vmrmibd.
    d << "master agentx\n"
      << "agentXSocket " << agentx_socket_.string() << "\n"
      << "agentXTimeout 10\n"
      << "agentXRetries 1\n";
  }
  // Both sink lines point at the same trap port, so every notification reaches snmptrapd twice,
  // once as a v1 trap and once as a v2c notification, and Traps lists both.
  d << "rocommunity public 127.0.0.1\n"
    << "view vmrview included 1.3.6.1.4.1.64999.2.12\n"
    << "rwcommunity private 127.0.0.1 -V vmrview\n"
    << "trapsink 127.0.0.1:" << trap_port_ << " public\n"
    << "trap2sink 127.0.0.1:" << trap_port_ << " public\n";
  // snmptrapd logs every notification it gets without access checks.
  std::ofstream t(dir_ / "snmptrapd.conf", std::ios::trunc);
  t << "disableAuthorization yes\n";
}

bool SnmpDaemons::StartTrapd() {
  const auto log = dir_ / "snmptrapd.log";
  // Each attempt picks a new port, rewrites the configs and clears the old log so the banner check
  // sees only this run, then starts snmptrapd in the foreground with numeric OIDs and kTrapFormat.
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    trap_port_ = FreeUdpPort();
    WriteConfigs();
    std::error_code ec;
    std::filesystem::remove(log, ec);
    trapd_pid_ = SpawnLogged(kSnmptrapd,
                             {"snmptrapd", "-f", "-Lf", log.string(), "-C", "-c",
                              (dir_ / "snmptrapd.conf").string(), "-On", "-F", kTrapFormat,
                              "udp:127.0.0.1:" + std::to_string(trap_port_)},
                             Environment(), dir_ / "snmptrapd.out");
    // A spawn failure (log not opened or fork failed) ends the retries at once.
    if (trapd_pid_ < 0) break;
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ProcessEnded(trapd_pid_)) {
        trapd_pid_ = -1;
        break;  // the port was taken in between: try another
      }
      // The Net-SNMP banner in the log is taken as the sign that snmptrapd is up.
      if (ReadFile(log).find("NET-SNMP version") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Timed out: this process is stopped before the next attempt, so two never run at once.
    StopProcess(trapd_pid_);
    trapd_pid_ = -1;
  }
  ADD_FAILURE() << "snmptrapd did not start: " << ReadFile(dir_ / "snmptrapd.out");
  return false;
}

bool SnmpDaemons::StartSnmpd() {
  // Already running: nothing to do. Otherwise the first call picks a port and later calls keep
  // snmp_port_, so agent() stays the same across a restart.
  if (snmpd_pid_ > 0) return true;
  const bool reuse = snmp_port_ != 0;
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    if (!reuse) snmp_port_ = FreeUdpPort();
    WriteConfigs();
    std::vector<std::string> env = Environment();
    if (hosting_ == SnmpHosting::kInProcess) {
      // snmpd's own leaks are not ours to report: its settings replace the test's.
      std::vector<std::string> preload = SanitizerPreload();
      // The test's ASAN_OPTIONS are removed only when a preload is added, so the added
      // detect_leaks=0 is the only setting snmpd sees.
      if (!preload.empty())
        std::erase_if(env, [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; });
      for (std::string& e : preload) env.push_back(std::move(e));
    }
    snmpd_pid_ = SpawnLogged(kSnmpd,
                             {"snmpd", "-f", "-Lo", "-C", "-c", (dir_ / "snmpd.conf").string(),
                              "-p", (dir_ / "snmpd.pid").string()},
                             env, dir_ / "snmpd.log");
    if (snmpd_pid_ < 0) break;
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ProcessEnded(snmpd_pid_)) {
        snmpd_pid_ = -1;
        break;
      }
      // A snmpget with a 0.2 s timeout and no retry succeeds only once snmpd answers on its port,
      // so each check costs at most about 0.2 s.
      ToolResult r = Tool("snmpget", {"-v2c", "-c", "public", "-t", "0.2", "-r", "0", agent(),
                                      kSysUpTime});
      if (r.exit_code == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StopProcess(snmpd_pid_);
    snmpd_pid_ = -1;
    // The same port is tried again, so a short pause comes before the next attempt.
    if (reuse) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "snmpd did not start: " << ReadFile(dir_ / "snmpd.log");
  return false;
}

bool SnmpDaemons::StopSnmpd() {
  // True only for a normal exit with code 0; also true when snmpd was not running, since
  // StopProcess then returns 0.
  const int status = StopProcess(snmpd_pid_);
  snmpd_pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SnmpDaemons::StopAgent() {
  const int status = StopProcess(agent_pid_);
  agent_pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// snmptrapd comes first because snmpd's configuration names the trap port; && skips snmpd when
// snmptrapd did not start.
bool SnmpDaemons::Start() { return StartTrapd() && StartSnmpd(); }

bool SnmpDaemons::StartAgent(std::string* why, std::chrono::seconds limit) {
  // vmrmibd is spawned only in AgentX mode and only when it is not already running; in process the
  // module is already inside snmpd, so only the wait below runs. why must not be null, as both
  // failure paths write to it.
  if (hosting_ == SnmpHosting::kAgentX && agent_pid_ <= 0) {
    agent_pid_ = SpawnLogged(BinDir() + "/vmrmibd",
                             {"vmrmibd", "-x", agentx_socket_.string(), "-p", "1", "-s",
                              (dir_ / "snmp-state").string()},
                             Environment(), dir_ / "vmrmibd.log");
    if (agent_pid_ <= 0) {
      *why = "vmrmibd cannot be started";
      return false;
    }
  }
  if (WaitForStorageMib(limit)) return true;
  *why = "the storage MIB does not answer through snmpd:\n" + AgentLog();
  return false;
}

bool SnmpDaemons::WaitForStorageMib(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // With a 2 s timeout and one retry, a single snmpget can take about 4 s, so the last check may
    // end past the deadline.
    ToolResult r = Tool("snmpget", {"-v2c", "-c", "public", "-t", "2", "-r", "1", agent(),
                                    kRevisionScalar});
    if (r.out.find(kRevisionValue) != std::string::npos) return true;
    // When vmrmibd has ended (it is reaped here) the scalar cannot appear, so the wait stops at
    // once with false.
    if (agent_pid_ > 0 && ProcessEnded(agent_pid_)) {
      agent_pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string SnmpDaemons::AgentLog() const {
  return ReadFile(dir_ / (hosting_ == SnmpHosting::kAgentX ? "vmrmibd.log" : "snmpd.log"));
}

long long SnmpDaemons::SnmpdUpTime() const {
  ToolResult r = Tool("snmpget", {"-v2c", "-c", "public", "-t", "2", "-r", "1", agent(),
                                  kSysUpTime});
  // -1 when snmpget prints no Timeticks value, as when snmpd does not answer.
  return Ticks(r.out);
}

std::vector<SnmpTrapRecord> SnmpDaemons::Traps() const {
  std::vector<SnmpTrapRecord> traps;
  // The whole log is read again on every call, so the records come in log order and include
  // everything since snmptrapd started.
  std::istringstream in(ReadFile(dir_ / "snmptrapd.log"));
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find(kTrapMark);
    if (at == std::string::npos) continue;
    // Fields follow kTrapFormat: version, enterprise, generic, specific, then one varbind per
    // field; lines with fewer than four fields are skipped.
    std::vector<std::string> f = Split(line.substr(at + std::strlen(kTrapMark)), '\t');
    if (f.size() < 4) continue;
    SnmpTrapRecord r;
    r.version = ToInt(f[0]);
    // Only version 0 fills the SNMPv1 fields; v2c records keep -1 and an empty enterprise.
    if (r.version == 0) {
      r.enterprise = StripDot(f[1]);
      r.generic = ToInt(f[2]);
      r.specific = ToInt(f[3]);
    }
    for (size_t i = 4; i < f.size(); ++i) {
      // Each varbind field is split at the first " = ": ".1.3.6.1.2.1.1.3.0 = Timeticks: (5)
      // 0:00:00.05" becomes ("1.3.6.1.2.1.1.3.0", "Timeticks: (5) 0:00:00.05"); a field without it
      // is dropped.
      size_t eq = f[i].find(" = ");
      if (eq == std::string::npos) continue;
      r.varbinds.emplace_back(StripDot(f[i].substr(0, eq)), f[i].substr(eq + 3));
    }
    traps.push_back(std::move(r));
  }
  return traps;
}

bool SnmpDaemons::WaitForTraps(
    const std::function<bool(const std::vector<SnmpTrapRecord>&)>& pred,
    std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // pred is checked before the deadline, so it runs at least once even with a zero limit.
    if (pred(Traps())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

uint64_t SnmpDaemons::TrapReceiverDrops() const {
  // /proc/net/udp of this machine: "sl local_address rem_address ... drops", the
  // address as hex "0100007F:PORT", the drop count last.
  char port[8];
  // Four upper-case hex digits after a colon, matched against the end of local_address: port 162
  // gives ":00A2".
  std::snprintf(port, sizeof(port), ":%04X", trap_port_);
  uint64_t drops = 0;
  // Every socket in either table whose local port matches adds its count to the sum.
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::istringstream in(ReadFile(table));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string sl, local, last, field;
      fields >> sl >> local;
      // The header line and the sockets on other ports fail this suffix check.
      if (local.size() < 5 || local.compare(local.size() - 5, 5, port) != 0) continue;
      while (fields >> field) last = field;
      drops += std::strtoull(last.c_str(), nullptr, 10);
    }
  }
  return drops;
}

// Runs /usr/bin/<program> with -On ahead of the caller's arguments and the daemons' environment.
// exit_code stays -1 when a pipe or fork fails or the tool ends by a signal, and is 127 when exec
// fails.
ToolResult SnmpDaemons::Tool(const std::string& program, const std::vector<std::string>& args) const {
  ToolResult result;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  std::string path = "/usr/bin/" + program;
  std::vector<std::string> a = {program, "-On"};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<std::string> e = Environment();
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    EndWithParent(parent);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent has closed its write ends just above; otherwise its own copies would hold the pipes
  // open and read would never see end of file.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  // Both pipes are read as data comes, so neither can fill and stall the child; a pipe is retired
  // when read returns 0 or fails, and a failed fork skips the loop.
  while (pid > 0 && open_fds > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // poll without a timeout returns 0 or fails only on an error, and either ends the reading.
    if (n <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(got));
      } else {
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  // The child is reaped even after read errors; a child that did not exit normally gives -1.
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

}  // namespace vmr::testing
