/*
 * Builds a simulated network for tests out of Linux namespaces. Each SimHost is one vmrnethost
 * holder process, cloned into new network, mount and UTS namespaces (plus PID when asked) and
 * reached through a SOCK_SEQPACKET socket pair. Spawn, Signal, Running, Wait, Stop and Run are all
 * built on Request, which sends one NUL-separated message and reads one answer. A SimNetwork owns
 * a /tmp folder, segments (hosts running bridge br0) and hosts joined to them by veth pairs, so
 * segments must be added before the hosts that use them. Inside moves the calling thread into a
 * host's network and points VMR_ROOT at its folder.
 */
#include "testing/net_sim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/suite_folders.h"

// The process environment, handed to each holder's execve and copied into every spawn request.
extern char** environ;

namespace vmr::testing {
namespace {

constexpr int kHostNamespaces = CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS;
// The limit on the poll in Request, so a dead or stuck holder turns into an error answer rather
// than a hang.
constexpr long kAnswerMs = 10000;  // the holder answers at once; this bounds a broken one
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr size_t kMaxAnswer = 4096;
// Folder names are this prefix, the pid and a sequence, e.g. "vmr-net-1234-0"; RemoveStaleFolders
// reads the pid back with atol, which stops at the '-'.
constexpr const char* kFolderPrefix = "vmr-net-";

// Keeps the folders of two networks in one process apart.
std::atomic<int> folder_sequence{0};
// Gives each Run its own log file, so concurrent runs never share output.
std::atomic<int> run_sequence{0};

// Where the user is not root, the test program itself moves into a user namespace of
// its own, as root there, before any thread starts; the namespaces of the hosts are
// then made inside it. It takes a network namespace of its own too: a thread that
// visits a host must be able to come back, which the machine's network, owned by
// the machine's root, would not allow.
struct UnprivilegedUser {
  // Runs during static initialization, while the process is still single-threaded, which unsharing
  // a user namespace requires. setgroups must be denied before the unprivileged gid_map write is
  // allowed, and each map makes root inside the real id outside, one id only. If unshare fails
  // nothing changes, and Unavailable later reports the trial clone's error.
  UnprivilegedUser() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
};
const UnprivilegedUser kUnprivilegedUser;

// A name containing '/' is used as is; otherwise PATH is searched, then the sbin and bin folders.
// For example, "ip" becomes "/usr/sbin/ip" even when PATH lacks /usr/sbin. Returns "" when nothing
// executable is found.
std::string Which(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A child in new namespaces, like fork(); it only runs async-signal-safe calls
// before it execs the holder with its socket as descriptor 3.
pid_t CloneHolder(int flags, char* const argv[], int child_fd) {
  // A raw clone with a null stack behaves like fork but takes namespace flags. SIGCHLD as the exit
  // signal lets a plain waitpid collect the holder.
  const long pid = ::syscall(SYS_clone, static_cast<unsigned long>(flags | SIGCHLD), nullptr,
                             nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The socket pair is close-on-exec. If the child's end is already 3, the flag is cleared;
    // otherwise dup2 makes a new descriptor 3 without it, so the holder keeps the socket across
    // execve.
    if (child_fd == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else if (::dup2(child_fd, 3) != 3) {
      ::_exit(127);
    }
    ::execve(argv[0], argv, environ);
    ::_exit(127);
  }
  return static_cast<pid_t>(pid);
}

// EPERM means the process exists but cannot be signalled, so only ESRCH counts as gone.
bool PidAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Folders of networks whose test has died.
void RemoveStaleFolders() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kFolderPrefix)));
    if (pid <= 0 || pid == ::getpid() || PidAlive(pid)) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::filesystem::path ProgramFolder() { return SuiteProgramFolder(); }

// ---- SimHost ----

SimHost::SimHost(std::string name, int number, std::filesystem::path root)
    : name_(std::move(name)), number_(number), root_(std::move(root)) {}

// Processes are stopped newest first. Closing the socket then makes the holder's recv return 0 and
// exit. The holder is polled for up to 1000 × 10 ms before SIGKILL.
SimHost::~SimHost() {
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
    if (Running(*it)) Stop(*it);
  }
  if (socket_ >= 0) ::close(socket_);  // the holder ends, and the host with it
  if (holder_ > 0) {
    int status = 0;
    for (int i = 0; i < 1000 && ::waitpid(holder_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(holder_, &status, WNOHANG) == 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, &status, 0);
    }
  }
}

bool SimHost::Start(bool own_pids) {
  std::error_code ec;
  std::filesystem::create_directories(root_, ec);
  const std::string program = (ProgramFolder() / "vmrnethost").string();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    ADD_FAILURE() << "socketpair: " << std::strerror(errno);
    return false;
  }
  std::string arg0 = program, arg1 = name_;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  holder_ = CloneHolder(kHostNamespaces | (own_pids ? CLONE_NEWPID : 0), argv, pair[1]);
  // Saved right away because close could overwrite errno before the failure is reported.
  const int clone_errno = errno;
  ::close(pair[1]);
  socket_ = pair[0];
  if (holder_ < 0) {
    ADD_FAILURE() << "cannot make the namespaces of host " << name_ << ": "
                  << std::strerror(clone_errno);
    return false;
  }
  // With no fields nothing is sent; this just waits for the holder's first message, "ready" or its
  // setup error.
  const std::string ready = Request({});
  if (ready != "ready") {
    ADD_FAILURE() << "host " << name_ << " did not come up: " << ready;
    return false;
  }
  return true;
}

std::string SimHost::Request(const std::vector<std::string>& fields) {
  // The lock pairs each send with its own answer when several threads use one host; the seqpacket
  // socket keeps each message whole.
  std::lock_guard<std::mutex> lock(mu_);
  if (socket_ < 0) return "error no holder";
  if (!fields.empty()) {
    std::string message;
    for (const auto& f : fields) message.append(f).push_back('\0');
    if (::send(socket_, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
      return std::string("error send: ") + std::strerror(errno);
    }
  }
  pollfd p{socket_, POLLIN, 0};
  if (::poll(&p, 1, kAnswerMs) <= 0) return "error the holder does not answer";
  char answer[kMaxAnswer];
  const ssize_t n = ::recv(socket_, answer, sizeof answer, 0);
  if (n <= 0) return "error the holder is gone";
  return std::string(answer, static_cast<size_t>(n));
}

// The log defaults to the program's file name plus ".log" in the host folder, which is also the
// working directory. The count field includes argv[0]. VMR_ROOT in the environment is replaced by
// the host's root. If Which finds nothing, the bare name is sent and the holder's execve error
// comes back.
pid_t SimHost::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  if (argv.empty()) return -1;
  const std::string path = Which(argv[0]);
  const std::string log_name =
      log.empty() ? std::filesystem::path(argv[0]).filename().string() + ".log" : log;
  std::vector<std::string> fields = {"spawn", (root_ / log_name).string(), root_.string(),
                                     std::to_string(argv.size()), path.empty() ? argv[0] : path};
  fields.insert(fields.end(), argv.begin() + 1, argv.end());
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "VMR_ROOT=", 9) != 0) fields.emplace_back(*e);
  }
  fields.push_back("VMR_ROOT=" + root_.string());
  const std::string answer = Request(fields);
  if (answer.rfind("ok ", 0) != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << " on " << name_ << ": " << answer;
    return -1;
  }
  // An answer such as "ok 42" yields pid 42.
  const pid_t pid = static_cast<pid_t>(std::atol(answer.c_str() + 3));
  // Recorded so the destructor stops whatever is still running.
  started_.push_back(pid);
  return pid;
}

bool SimHost::Signal(pid_t pid, int signo) {
  return Request({"signal", std::to_string(pid), std::to_string(signo)}) == "ok";
}

bool SimHost::Running(pid_t pid) { return Request({"status", std::to_string(pid)}) == "running"; }

// Asks for the status every 5 ms. Returns -1 when the process ended by signal, is unknown to the
// holder, or is still running at the deadline.
int SimHost::Wait(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string status = Request({"status", std::to_string(pid)});
    if (status.rfind("exit ", 0) == 0) return std::atoi(status.c_str() + 5);
    if (status != "running" || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Returns -1 whenever SIGKILL was needed, even if the process exits during that last wait.
int SimHost::Stop(pid_t pid) {
  Signal(pid, SIGTERM);
  int code = Wait(pid, kStopWait);
  if (Running(pid)) {
    Signal(pid, SIGKILL);
    Wait(pid, kStopWait);
    code = -1;
  }
  return code;
}

// Each run gets a fresh log, e.g. "run-3.out", which is read and then deleted. The pid leaves
// started_ because the holder has already reaped it and the destructor need not stop it. A failed
// spawn returns the default HostRun.
HostRun SimHost::Run(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  HostRun run;
  const std::string log = "run-" + std::to_string(run_sequence++) + ".out";
  const pid_t pid = Spawn(argv, log);
  if (pid < 0) return run;
  run.exit_code = Wait(pid, limit);
  if (Running(pid)) {
    Signal(pid, SIGKILL);
    Wait(pid, kStopWait);
  }
  std::erase(started_, pid);
  run.output = ReadFile(root_ / log);
  std::error_code ec;
  std::filesystem::remove(root_ / log, ec);
  return run;
}

// n indexes the host's interfaces in attach order: 0 is eth0, on the first segment given to
// AddHost.
bool SimHost::SetLink(bool up, size_t n) {
  if (n >= interfaces_.size()) return false;
  return Run({"ip", "link", "set", interfaces_[n], up ? "up" : "down"}).exit_code == 0;
}

// setns changes only this thread's network, so own_ keeps this thread's namespace for the
// destructor to return to. VMR_ROOT, by contrast, is process-wide.
SimHost::Inside::Inside(const SimHost& host) {
  const std::string path = "/proc/" + std::to_string(host.holder()) + "/ns/net";
  const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  own_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  ok_ = target >= 0 && own_ >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
  if (!ok_) {
    ADD_FAILURE() << "cannot enter the network of host " << host.name() << ": "
                  << std::strerror(errno);
    return;
  }
  // Kept so the destructor can restore a VMR_ROOT that was set, or remove one that was not.
  if (const char* old = std::getenv("VMR_ROOT")) previous_root_ = old;
  ::setenv("VMR_ROOT", host.root().c_str(), 1);
}

SimHost::Inside::~Inside() {
  if (ok_) {
    if (previous_root_) {
      ::setenv("VMR_ROOT", previous_root_->c_str(), 1);
    } else {
      ::unsetenv("VMR_ROOT");
    }
    if (::setns(own_, CLONE_NEWNET) != 0) ADD_FAILURE() << "cannot leave the host's network";
  }
  if (own_ >= 0) ::close(own_);
}

// ---- SimNetwork ----

std::string SimNetwork::Unavailable() {
  // Worked out once per process. It checks that the holder program exists and that ip is found. It
  // then makes a trial child with every namespace a host can use, which exits at once.
  static const std::string why = [] () -> std::string {
    if (::access((ProgramFolder() / "vmrnethost").c_str(), X_OK) != 0) {
      return "vmrnethost is not built in " + ProgramFolder().string();
    }
    if (Which("ip").empty()) return "the ip program (Debian package iproute2) is missing";
    const long pid = ::syscall(SYS_clone,
                               static_cast<unsigned long>(kHostNamespaces | CLONE_NEWPID | SIGCHLD),
                               nullptr, nullptr, nullptr, nullptr);
    if (pid == 0) ::_exit(0);
    if (pid < 0) {
      return std::string("this machine does not let the test make network, mount and PID "
                         "namespaces (") +
             std::strerror(errno) +
             "): run the tests as root, or where unprivileged user namespaces are allowed";
    }
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, 0);
    return "";
  }();
  return why;
}

// Stale folders are cleared first. The new folder is emptied before use in case a dead process
// with the same pid left one behind.
SimNetwork::SimNetwork() {
  RemoveStaleFolders();
  folder_ = std::filesystem::path("/tmp") / (kFolderPrefix + std::to_string(::getpid()) + "-" +
                                             std::to_string(folder_sequence++));
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  std::filesystem::create_directories(folder_, ec);
}

SimNetwork::~SimNetwork() {
  hosts_.clear();  // hosts first: their links end on the bridges
  switches_.clear();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

// A segment is a host numbered 0 with no PID namespace, holding bridge br0. The returned index is
// what AddHost expects in `segments`.
int SimNetwork::AddSegment() {
  const int n = static_cast<int>(switches_.size());
  const std::string name = "segment" + std::to_string(n);
  auto sw = std::unique_ptr<SimHost>(new SimHost(name, 0, folder_ / name));
  if (!sw->Start(false)) return -1;
  if (sw->Run({"ip", "link", "add", "br0", "type", "bridge"}).exit_code != 0 ||
      sw->Run({"ip", "link", "set", "br0", "up"}).exit_code != 0) {
    ADD_FAILURE() << "cannot make the bridge of " << name;
    return -1;
  }
  switches_.push_back(std::move(sw));
  return n;
}

SimHost* SimNetwork::AddHost(const std::string& name, int number, const std::vector<int>& segments,
                             bool own_pids) {
  // The number becomes the last octet of each address, so 0 and 255 are out.
  if (number < 1 || number > 254 || segments.empty()) {
    ADD_FAILURE() << "bad host " << name << " number " << number;
    return nullptr;
  }
  auto host = std::unique_ptr<SimHost>(new SimHost(name, number, folder_ / name));
  if (!host->Start(own_pids)) return nullptr;
  for (size_t k = 0; k < segments.size(); ++k) {
    const int s = segments[k];
    if (s < 0 || s >= static_cast<int>(switches_.size())) {
      ADD_FAILURE() << "no segment " << s;
      return nullptr;
    }
    SimHost& sw = *switches_[s];
    // Switch ports are named by host number alone, so two hosts with one number on a segment make
    // the second "ip link add" fail.
    const std::string port = "p" + std::to_string(number);
    const std::string eth = "eth" + std::to_string(k);
    const std::string address = "198.18." + std::to_string(s) + "." + std::to_string(number);
    // The switch's namespace sees every holder's pid: it makes the pair and hands
    // one end to the host.
    const HostRun made = sw.Run({"ip", "link", "add", port, "type", "veth", "peer", "name", eth,
                                 "netns", std::to_string(host->holder())});
    // On failure the local unique_ptr drops the host, closing its holder's socket so that the host
    // ends.
    if (made.exit_code != 0 ||
        sw.Run({"ip", "link", "set", port, "master", "br0", "up"}).exit_code != 0 ||
        host->Run({"ip", "addr", "add", address + "/24", "dev", eth}).exit_code != 0 ||
        host->Run({"ip", "link", "set", eth, "up"}).exit_code != 0) {
      ADD_FAILURE() << "cannot attach " << name << " to " << sw.name() << ": " << made.output;
      return nullptr;
    }
    host->addresses_.push_back(address);
    host->interfaces_.push_back(eth);
  }
  // The pointer stays owned by the network and is valid until it is destroyed.
  hosts_.push_back(std::move(host));
  return hosts_.back().get();
}

}  // namespace vmr::testing
